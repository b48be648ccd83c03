// The players API and the dictionary's find-word, as functions from a decoded request to
// a response; no sockets here, so every rule can be exercised directly.
//
// Answers are JSON written so that the game's marker-splitting readers take them apart
// correctly: member order and value quoting are part of the contract (docs/backend-api.md).
#pragma once

#include <optional>
#include <string>

#include "services/backend/api_key.h"
#include "services/backend/dictionary.h"
#include "services/backend/storage.h"

namespace backend {

struct ApiRequest {
    std::string method;                 // "POST" (the game) or "GET"
    std::string target;                 // path and query, as received
    std::optional<std::string> apiKey;  // the "api-key" header, when present
};

struct ApiResponse {
    int status = 200;
    std::string body;
};

class Api {
  public:
    // dictionary may be null: find-word then answers 503.
    Api(PlayerStore& store, const Dictionary* dictionary, std::string_view apiKey,
        unsigned rankListSize);

    // Never throws; a storage failure answers 500.
    ApiResponse handle(const ApiRequest& request) const;

  private:
    ApiResponse route(const ApiRequest& request) const;

    PlayerStore& store_;
    const Dictionary* dictionary_;
    ApiKeyCheck apiKey_;
    unsigned rankListSize_;
};

inline constexpr const char* kPlayersPath = "/kuzogame/web/v1/players/";
inline constexpr const char* kFindWordPath = "/dictionary/web/v1/dictionary/find-word";

}  // namespace backend

// The players API and the dictionary's find-word, as functions from a decoded request to
// a response; no sockets here, so every rule can be exercised directly.
//
// Answers are JSON written so that the game's marker-splitting readers take them apart
// correctly: member order and value quoting are part of the contract (docs/backend-api.md).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/backend/api_key.h"
#include "services/backend/dictionary.h"
#include "services/backend/identity_check.h"
#include "services/backend/query.h"
#include "services/backend/session_tokens.h"
#include "services/backend/short_links.h"
#include "services/backend/storage.h"

namespace backend {

struct ApiRequest {
    std::string method;                 // "POST" (the game) or "GET"
    std::string target;                 // path and query, as received
    std::optional<std::string> apiKey;  // the "api-key" header, when present
    // The other headers the API reads, names in lowercase.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // the game's is the dummy "POST"; read only by tests' stand-ins

    std::optional<std::string> header(std::string_view lowercaseName) const;
};

struct ApiResponse {
    int status = 200;
    std::string body;
    std::string contentType = "application/json; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;  // beside the usual ones
};

// Headers of the players API beside "api-key" (docs/backend-api.md).
inline constexpr const char* kIdTokenHeader = "id-token";            // at "user-register"
inline constexpr const char* kSessionTokenHeader = "session-token";  // answer and writes
inline constexpr const char* kSessionExpiresHeader = "session-expires";
// At registration and renewal: what renews the session once it has ended (at
// "session-renew", good once).
inline constexpr const char* kRenewalTokenHeader = "renewal-token";
inline constexpr const char* kRenewalExpiresHeader = "renewal-expires";

// Who may write which player's record. Without identities no registration passes; without
// sessions no write passes.
struct AccountAccess {
    IdentityCheck* identities = nullptr;
    SessionTokens* sessions = nullptr;
    std::function<long long()> now;  // seconds since the epoch; empty: the system clock
};

class Api {
  public:
    // dictionary may be null: find-word then answers 503.
    // links may be null: the short-link endpoints then answer 404.
    Api(PlayerStore& store, const Dictionary* dictionary, std::string_view apiKey,
        unsigned rankListSize, AccountAccess access = {}, ShortLinks* links = nullptr);

    // Never throws; a storage failure answers 500.
    ApiResponse handle(const ApiRequest& request) const;

  private:
    ApiResponse route(const ApiRequest& request) const;
    ApiResponse registerPlayer(const ApiRequest& request, const Target& target) const;
    // The player the request's session token names, when valid.
    std::optional<std::string> sessionPlayer(const ApiRequest& request) const;
    ApiResponse renewSession(const ApiRequest& request) const;
    long long now() const;

    PlayerStore& store_;
    const Dictionary* dictionary_;
    ApiKeyCheck apiKey_;
    unsigned rankListSize_;
    AccountAccess access_;
    ShortLinks* links_;
};

inline constexpr const char* kPlayersPath = "/kuzogame/web/v1/players/";
// Answers 200 while the database answers, 503 while it does not.
inline constexpr std::string_view kHealthPath = "/healthz";
inline constexpr const char* kFindWordPath = "/dictionary/web/v1/dictionary/find-word";

}  // namespace backend

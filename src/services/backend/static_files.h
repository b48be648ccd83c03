// The web build of the game, served from one directory: GET /play is the page, /play/NAME
// its files. Outside the API: a browser opening an invitation holds no api key.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "services/backend/api.h"

namespace backend {

inline constexpr const char* kPlayPath = "/play";
// The page inside the directory; served at /play and /play/.
inline constexpr const char* kPlayPage = "index.html";

// The content type of a file by its name's ending; application/octet-stream when unknown.
std::string contentTypeOf(std::string_view fileName);
// True when the name carries a content hash (a dot-separated piece of at least 8 hex digits,
// "kuzo.3f9a1c2b.wasm"): such a file never changes, so it may be cached for long.
bool hasContentHash(std::string_view fileName);
// The file name /play/... asks for, percent-decoded, when it is one plain name inside the
// directory: nullopt for "..", ".", hidden names, separators, NUL or bad escapes.
std::optional<std::string> requestedFile(std::string_view pathAfterPlay);
// gzip (RFC 1952) of the bytes.
std::string gzipped(std::string_view bytes);

class StaticFiles {
  public:
    // root empty: nothing is served (every request goes on to the API).
    explicit StaticFiles(std::filesystem::path root);

    // The answer when the request is for /play or below it; nullopt otherwise. Never throws.
    std::optional<ApiResponse> serve(const ApiRequest& request) const;

  private:
    ApiResponse answerFile(const std::string& name, const ApiRequest& request) const;
    // The gzip of a file's bytes, made once per content: the page's WebAssembly takes
    // longer to compress than to send.
    std::string gzippedOnce(const std::string& name, const std::string& bytes) const;

    struct Compressed {
        size_t contentHash = 0;
        size_t size = 0;
        std::shared_ptr<const std::string> body;
    };
    std::filesystem::path root_;
    // One entry per file name of the directory, so bounded by what it holds.
    mutable std::mutex compressedMutex_;
    mutable std::map<std::string, Compressed> compressed_;
};

}  // namespace backend

// Asynchronous web requests for the game: a form POST with custom headers, and a plain
// download (profile pictures). Completions are handed over on the thread that calls
// poll(), which is the engine's main thread, once per frame.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace engine {

using WebHeaders = std::vector<std::pair<std::string, std::string>>;

struct WebResponse {
    bool ok = false;     // an answer arrived with an HTTP status below 400
    long status = 0;     // HTTP status, 0 when no answer arrived
    std::string text;    // the answer's body (also for an HTTP error status)
    std::string error;   // when !ok: the transport error, or the HTTP status line
    WebHeaders headers;  // of the final answer, names in lowercase

    // The first header of that name (lowercase), empty when absent.
    std::string header(const std::string& lowercaseName) const {
        for (const auto& [name, value] : headers)
            if (name == lowercaseName) return value;
        return {};
    }
};
using WebDone = std::function<void(WebResponse)>;

class WebClient {
  public:
    virtual ~WebClient();
    // POST formBody (content type application/x-www-form-urlencoded) with the headers.
    virtual void post(std::string url, WebHeaders headers, std::string formBody, WebDone done) = 0;
    // GET; the body's bytes arrive in WebResponse::text.
    virtual void download(std::string url, WebDone done) = 0;
    // Runs the `done` of every request finished since the last call, in the order they
    // finished, on the calling thread. Nothing else ever runs a `done`.
    virtual void poll() = 0;
};

}  // namespace engine

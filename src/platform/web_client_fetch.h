// WebClient in the browser, on its fetch (emscripten's Fetch API). The browser runs the
// requests; their ends wait in a queue until poll(), as with the desktop's client. The
// browser owns TLS and its trust; a total time limit holds for every request.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/web_client.h"

namespace engine {

struct FetchWebOptions {
    // Total time limits: a server that accepts and never answers fails the request
    // instead of holding its caller forever.
    double requestTimeoutSeconds = 15;           // post
    double downloadTimeoutSeconds = 5;           // download (profile pictures)
    size_t maxResponseBytes = 16 * 1024 * 1024;  // a larger answer fails the request
};

class FetchWebClient final : public WebClient {
  public:
    explicit FetchWebClient(FetchWebOptions options = {});
    // Requests still running are cancelled without their `done`.
    ~FetchWebClient() override;
    FetchWebClient(const FetchWebClient&) = delete;
    FetchWebClient& operator=(const FetchWebClient&) = delete;

    void post(std::string url, WebHeaders headers, std::string formBody, WebDone done) override;
    void download(std::string url, WebDone done) override;
    void poll() override;

    size_t pending() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace engine

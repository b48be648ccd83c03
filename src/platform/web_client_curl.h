// WebClient on libcurl: one worker thread drives a curl multi handle (connections are
// kept alive and reused); finished requests wait in a queue until poll().
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/web_client.h"

namespace engine {

struct CurlWebOptions {
    std::string caFile;      // empty: the system's certificate store
    bool verifyPeer = true;  // TLS peer and host checks
    long connectTimeoutSeconds = 10;
    // Total time limits, connection included: a server that accepts and never answers
    // fails the request instead of holding its caller forever.
    double requestTimeoutSeconds = 15;           // post
    double downloadTimeoutSeconds = 5;           // download (profile pictures)
    size_t maxResponseBytes = 16 * 1024 * 1024;  // a larger answer fails the request
};

class CurlWebClient final : public WebClient {
  public:
    explicit CurlWebClient(CurlWebOptions options = {});
    // Stops the worker; requests not yet delivered are dropped without their `done`.
    ~CurlWebClient() override;
    CurlWebClient(const CurlWebClient&) = delete;
    CurlWebClient& operator=(const CurlWebClient&) = delete;

    void post(std::string url, WebHeaders headers, std::string formBody, WebDone done) override;
    void download(std::string url, WebDone done) override;
    void poll() override;

    // Requests started whose `done` has not run yet.
    size_t pending() const;
    // Blocks until an answer waits for poll(), at most `limit`; true when one does. For a
    // caller with nothing else to do meanwhile (a simulation), instead of sleeping and
    // polling.
    bool waitForAnswer(std::chrono::microseconds limit);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace engine

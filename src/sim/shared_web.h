// The simulation's web: one libcurl client for every simulated phone of a run (one worker
// and its kept-alive connections, instead of a thread and new connections per phone and
// match), each phone's answers handed over only in that phone's own poll. The dictionary's
// answers are kept for the run: both phones of a match, and match after match, ask for the
// same words, and the dictionary answers a word the same way every time.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/web_client.h"
#include "platform/web_client_curl.h"

namespace card::kuzo::quelmar::sim {

class SharedWeb {
  public:
    SharedWeb() = default;
    SharedWeb(const SharedWeb&) = delete;
    SharedWeb& operator=(const SharedWeb&) = delete;

    // A phone's web client. `keepLookups`: its dictionary answers may come from the kept
    // ones (a phone whose dictionary is a fault under test asks every time). It must not
    // outlive this; answers still on their way when it goes are dropped.
    std::unique_ptr<engine::WebClient> phone(bool keepLookups);

    // Blocks until an answer waits for a phone, at most `limit`.
    void waitForAnswer(std::chrono::microseconds limit);

    size_t keptLookups() const { return lookups_.size(); }

  private:
    class Phone;
    using Ready = std::deque<std::pair<engine::WebDone, engine::WebResponse>>;
    void keep(const std::string& url, const engine::WebResponse& response);
    const engine::WebResponse* kept(const std::string& url) const;

    engine::CurlWebClient curl_;
    std::unordered_map<std::string, engine::WebResponse> lookups_;
    size_t waiting_ = 0;  // answers in phones' queues, not yet handed over
};

}  // namespace card::kuzo::quelmar::sim

/*
 * Phones send their requests through one curl client and collect the answers in queues of their
 * own. An arriving answer is filed in its owner's queue, and a good lookup also in the kept map;
 * the owner's poll() then runs the caller's completion. waiting_ is the sum of the queue lengths,
 * so each change to a queue must change it too.
 */
#include "sim/shared_web.h"

namespace card::kuzo::quelmar::sim {
namespace {

bool isLookup(const std::string& url) {
    return url.find("/find-word?") != std::string::npos;
}

}  // namespace

class SharedWeb::Phone final : public engine::WebClient {
  public:
    Phone(SharedWeb& web, bool keepLookups) : web_(web), keepLookups_(keepLookups) {}
    ~Phone() override {
        // Answers never handed over leave the sum here; otherwise waitForAnswer() would return at
        // once from then on.
        web_.waiting_ -= ready_.size();
        *gone_ = true;
    }

    void post(std::string url, engine::WebHeaders headers, std::string formBody,
              engine::WebDone done) override {
        const bool lookup = keepLookups_ && isLookup(url);
        if (lookup)
            if (const engine::WebResponse* answer = web_.kept(url)) {
                // Queued, not delivered inside post(), so a kept answer also reaches the caller
                // from poll().
                hand(std::move(done), *answer);
                return;
            }
        // The URL is copied because the other argument reads it too. An empty keptAs means the
        // answer is not kept.
        web_.curl_.post(url, std::move(headers), std::move(formBody),
                        arrival(std::move(done), lookup ? url : std::string()));
    }
    void download(std::string url, engine::WebDone done) override {
        web_.curl_.download(std::move(url), arrival(std::move(done), {}));
    }
    void poll() override {
        web_.curl_.poll();
        Ready now;
        // A completion may post a lookup that is answered from the map and grows ready_; the swap
        // keeps that out of this loop.
        now.swap(ready_);
        web_.waiting_ -= now.size();
        for (auto& [done, response] : now)
            if (done) done(std::move(response));
    }

  private:
    void hand(engine::WebDone done, engine::WebResponse response) {
        ready_.emplace_back(std::move(done), std::move(response));
        ++web_.waiting_;
    }
    // The answer goes to this phone's queue, whichever phone's poll it arrives in; one for
    // a phone that has gone is dropped.
    engine::WebDone arrival(engine::WebDone done, std::string keptAs) {
        return [this, gone = gone_, done = std::move(done),
                keptAs = std::move(keptAs)](engine::WebResponse response) mutable {
            // The flag is shared, so it can be read after the phone is destroyed; nothing of the
            // phone may be touched before this test.
            if (*gone) return;
            if (!keptAs.empty()) web_.keep(keptAs, response);
            hand(std::move(done), std::move(response));
        };
    }

    SharedWeb& web_;
    bool keepLookups_;
    Ready ready_;
    std::shared_ptr<bool> gone_ = std::make_shared<bool>(false);
};

std::unique_ptr<engine::WebClient> SharedWeb::phone(bool keepLookups) {
    return std::make_unique<Phone>(*this, keepLookups);
}

void SharedWeb::waitForAnswer(std::chrono::microseconds limit) {
    if (waiting_ == 0) curl_.waitForAnswer(limit);
}

void SharedWeb::keep(const std::string& url, const engine::WebResponse& response) {
    // Only a whole answer is the dictionary's word on it; a failure may go next time.
    if (response.ok && response.status == 200) lookups_.emplace(url, response);
}

// Null when the URL has no kept answer. The pointer stays valid as the map grows, since entries
// are not erased.
const engine::WebResponse* SharedWeb::kept(const std::string& url) const {
    auto found = lookups_.find(url);
    return found == lookups_.end() ? nullptr : &found->second;
}

}  // namespace card::kuzo::quelmar::sim

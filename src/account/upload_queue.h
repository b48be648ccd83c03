// The backend uploads that must not be lost (the match points after a round, the whole
// collectables record): kept in the settings store as a queue and sent one at a time, in
// order, each retried with growing pauses until the backend answers. What is queued when
// the app stops (or is killed) is sent after the next start. A newer collectables record
// replaces one still waiting, since each carries the whole record.
//
// One per client, beside the engine rather than in a scene: an upload outlives the
// screen that queued it. It sends from the engine's completions step (poll()).
//
// A refusal of the session (401) is met once per call with a renewal of the session (the
// stored renewal token at the backend's "session-renew"), then the same call again with
// the new session; a second refusal is final.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/task.h"
#include "platform/web_client.h"

namespace engine {
class Engine;
}

namespace account {

class UploadQueue {
  public:
    // The store key of the queue: the addresses of the waiting calls, one per line.
    static constexpr const char* storeKey = "uploadQueue";
    // Pauses between the tries of one call: the first, doubled up to the longest.
    static constexpr double firstPauseSeconds = 1;
    static constexpr double longestPauseSeconds = 60;

    explicit UploadQueue(engine::Engine& engine);
    UploadQueue(const UploadQueue&) = delete;
    UploadQueue& operator=(const UploadQueue&) = delete;

    // The queue's stored text with `url` added at its end (pure, for a store write that
    // also carries the values the upload reports). A collectables upload replaces the
    // ones queued after the first entry (the first may be on its way).
    static std::string withUpload(std::string_view queued, std::string_view url);
    static std::vector<std::string> entries(std::string_view queued);

    // Adds `url` in one store write.
    void enqueue(const std::string& url);
    // Sends the first entry when none is on its way and its pause is over.
    void poll();

    size_t waiting() const;
    bool sending() const { return pending_.has_value() || renewing_.has_value(); }

  private:
    void answered(const engine::WebResponse& answer);
    // Starts renewing the session; false when there is nothing to renew it with.
    bool startRenewal();
    // Takes the renewal's answer: true when a new session is stored.
    bool renewed(const engine::WebResponse& answer);
    void dropFirst();

    engine::Engine& engine_;
    std::optional<engine::Completion<engine::WebResponse>> pending_;  // the first, on its way
    std::optional<engine::Completion<engine::WebResponse>> renewing_;
    bool renewedForThisCall_ = false;  // the call on its way went again after a renewal
    std::string sentUrl_;
    double pause_ = firstPauseSeconds;
    double nextTryAt_ = 0;
};

}  // namespace account

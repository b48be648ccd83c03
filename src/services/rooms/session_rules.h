// What one connection is allowed, kept apart from the transport so it can be tested as
// plain data: the hello state, the frame rate (a token bucket) and the count of bad
// frames in the last minute.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>

#include "services/rooms/config.h"
#include "services/rooms/protocol.h"

namespace rooms {

class SessionRules {
  public:
    using Clock = std::chrono::steady_clock;
    enum class Verdict { accept, drop };

    explicit SessionRules(const ServerConfig& config)
        : rate_(config.framesPerSecond),
          burst_(config.frameBurst),
          maxBadFrames_(config.maxBadFrames),
          tokens_(config.frameBurst) {}

    // Called for every frame received; a client over its burst is flooding.
    Verdict admit(Clock::time_point now) {
        if (started_) {
            double elapsed = std::chrono::duration<double>(now - lastRefill_).count();
            tokens_ = std::min(burst_, tokens_ + elapsed * rate_);
        }
        started_ = true;
        lastRefill_ = now;
        if (tokens_ < 1) return Verdict::drop;
        tokens_ -= 1;
        return Verdict::accept;
    }

    // Records an error answer; true when the client has had too many in the last minute.
    bool countBadFrame(Clock::time_point now) {
        badFrames_.push_back(now);
        while (!badFrames_.empty() && now - badFrames_.front() > std::chrono::minutes(1)) {
            badFrames_.pop_front();
        }
        return static_cast<int>(badFrames_.size()) > maxBadFrames_;
    }

    bool greeted() const { return greeted_; }
    void greet(std::string version, std::string nickname) {
        greeted_ = true;
        version_ = std::move(version);
        nickname_ = std::move(nickname);
    }
    const std::string& version() const { return version_; }
    // A join may carry its own nickname; otherwise the one given with hello.
    std::string nicknameFor(const std::optional<std::string>& requested) const {
        return requested.value_or(nickname_);
    }

    static ProtocolError binaryFrameError() {
        return {protocolError::badFrame, "frames must be text", ""};
    }
    static ProtocolError rateLimitedError() {
        return {protocolError::rateLimited, "too many frames", ""};
    }

  private:
    double rate_;
    double burst_;
    int maxBadFrames_;
    double tokens_;
    bool started_ = false;
    Clock::time_point lastRefill_;
    std::deque<Clock::time_point> badFrames_;
    bool greeted_ = false;
    std::string version_;
    std::string nickname_;
};

}  // namespace rooms

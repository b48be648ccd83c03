// What one connection is allowed, kept apart from the transport so it can be tested as
// plain data: the hello state, the frame rate (a token bucket), the count of bad frames in
// the last minute, the backlog a client may leave unread, and the connection's deadlines
// (silence, and the answer to our close). Both transports apply these same rules.
#pragma once

#include <chrono>
#include <cstddef>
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
          maxQueuedFrames_(std::size_t(config.maxQueuedFrames)),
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

    // A client that leaves this many frames unread does not read: it is dropped rather
    // than buffered for without end.
    bool backlogFull(std::size_t queued) const { return queued >= maxQueuedFrames_; }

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
    std::size_t maxQueuedFrames_;
    double tokens_;
    bool started_ = false;
    Clock::time_point lastRefill_;
    std::deque<Clock::time_point> badFrames_;
    bool greeted_ = false;
    std::string version_;
    std::string nickname_;
};

// The deadlines of one connection: a peer silent for the idle time is closed; one that does
// not answer our close within the close time is cut off. A member of a room is watched more
// closely, since a link can die without any error reaching us (no RST from a phone that
// changed networks): silent for `pingAfter` it is pinged, and still silent `pongDeadline`
// later its connection is taken for lost, so its place goes into the grace period within
// seconds rather than at the idle limit. A zero `pingAfter` leaves members to the idle time.
class ConnectionClock {
  public:
    using Clock = std::chrono::steady_clock;
    enum class Due { nothing, ping, lost, closeIdle, cutOff };

    ConnectionClock(Clock::duration idle, Clock::duration closeAnswer, Clock::time_point now,
                    Clock::duration pingAfter = {}, Clock::duration pongDeadline = {})
        : idle_(idle),
          closeAnswer_(closeAnswer),
          pingAfter_(pingAfter),
          pongDeadline_(pongDeadline),
          lastHeard_(now) {}

    // Any bytes from the peer, a ping or a pong included, are a sign of life.
    void heard(Clock::time_point now) {
        lastHeard_ = now;
        pinged_ = false;
    }
    // In a room or not: only members are pinged.
    void watchSilence(bool watched) { watched_ = watched; }
    void pingSent() { pinged_ = true; }
    Clock::time_point lastHeard() const { return lastHeard_; }
    // Our close went (or is queued); the peer's answer is due from now. Counted once.
    void closeStarted(Clock::time_point now) {
        if (closing_) return;
        closing_ = true;
        closeDeadline_ = now + closeAnswer_;
    }
    bool closing() const { return closing_; }

    // When the next deadline falls, and what is due at a given time.
    Clock::time_point nextDeadline() const {
        if (closing_) return closeDeadline_;
        Clock::time_point idleEnd = lastHeard_ + idle_;
        if (!pingsMembers()) return idleEnd;
        return std::min(idleEnd, silenceDeadline());
    }
    Due due(Clock::time_point now) const {
        if (closing_) return now < closeDeadline_ ? Due::nothing : Due::cutOff;
        if (pingsMembers() && now >= silenceDeadline()) return pinged_ ? Due::lost : Due::ping;
        return now < lastHeard_ + idle_ ? Due::nothing : Due::closeIdle;
    }

  private:
    bool pingsMembers() const { return watched_ && pingAfter_ > Clock::duration::zero(); }
    Clock::time_point silenceDeadline() const {
        return lastHeard_ + pingAfter_ + (pinged_ ? pongDeadline_ : Clock::duration::zero());
    }

    Clock::duration idle_;
    Clock::duration closeAnswer_;
    Clock::duration pingAfter_;
    Clock::duration pongDeadline_;
    bool watched_ = false;
    bool pinged_ = false;  // the silence's ping went out and nothing came since
    Clock::time_point lastHeard_;
    Clock::time_point closeDeadline_;
    bool closing_ = false;
};

}  // namespace rooms

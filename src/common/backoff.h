// Pacing for a server that has run out of a resource it cannot wait on (descriptors): a
// pause that grows while the shortage lasts, and a limit on how often it is logged.
// Pure: the caller passes the time in and does the waiting; no locking.
#pragma once

#include <chrono>
#include <cstdint>

namespace common {

class GrowingPause {
  public:
    explicit GrowingPause(std::chrono::milliseconds first = std::chrono::milliseconds(5),
                          std::chrono::milliseconds longest = std::chrono::milliseconds(1000));

    // The pause to wait now: first, then twice the last one, up to longest.
    std::chrono::milliseconds next();
    // After the resource was there again: the next shortage starts with the first pause.
    void reset();

  private:
    std::chrono::milliseconds first_;
    std::chrono::milliseconds longest_;
    std::chrono::milliseconds coming_;
};

class LogRateLimit {
  public:
    explicit LogRateLimit(std::chrono::steady_clock::duration interval);

    // True at most once per interval (the first call is always true). After a true,
    // suppressed() is how many calls were refused since the previous true.
    bool allow(std::chrono::steady_clock::time_point now);
    std::uint64_t suppressed() const { return reported_; }

  private:
    std::chrono::steady_clock::duration interval_;
    std::chrono::steady_clock::time_point last_{};
    bool any_ = false;
    std::uint64_t refused_ = 0;
    std::uint64_t reported_ = 0;
};

}  // namespace common

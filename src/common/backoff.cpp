/*
 * Two small state machines: one hands out a stored pause and doubles it for the next call, the
 * other compares the caller's time with the last call it let through.
 */
#include "common/backoff.h"

#include <algorithm>

namespace common {

// At least 1 ms, since a pause of 0 would stay 0 however often it doubled.
GrowingPause::GrowingPause(std::chrono::milliseconds first, std::chrono::milliseconds longest)
    : first_(std::max(first, std::chrono::milliseconds(1))),
      longest_(std::max(longest, first_)),
      coming_(first_) {}

std::chrono::milliseconds GrowingPause::next() {
    std::chrono::milliseconds now = coming_;
    // With 5 and 1000 ms the calls give 5, 10, 20 and so on to 640, then 1000 each time.
    coming_ = std::min(coming_ * 2, longest_);
    return now;
}

void GrowingPause::reset() {
    coming_ = first_;
}

LogRateLimit::LogRateLimit(std::chrono::steady_clock::duration interval) : interval_(interval) {}

bool LogRateLimit::allow(std::chrono::steady_clock::time_point now) {
    // A refused call leaves last_ alone, so a steady stream still gets one through per interval.
    if (any_ && now - last_ < interval_) {
        ++refused_;
        return false;
    }
    any_ = true;
    last_ = now;
    reported_ = refused_;
    refused_ = 0;
    return true;
}

}  // namespace common

/*
 * Checks a retry pause that doubles up to a ceiling and a limiter for repeated log lines, without
 * sleeping, since the limiter is handed its time.
 */
#include "common/backoff.h"

#include <gtest/gtest.h>

namespace {

using std::chrono::milliseconds;

TEST(GrowingPause, DoublesUpToTheLongestAndStartsOverAfterReset) {
    common::GrowingPause pause(milliseconds(5), milliseconds(30));
    EXPECT_EQ(pause.next(), milliseconds(5));
    EXPECT_EQ(pause.next(), milliseconds(10));
    EXPECT_EQ(pause.next(), milliseconds(20));
    // Doubling 20 would give 40, so the ceiling of 30 applies.
    EXPECT_EQ(pause.next(), milliseconds(30));
    EXPECT_EQ(pause.next(), milliseconds(30));
    pause.reset();
    EXPECT_EQ(pause.next(), milliseconds(5));
}

TEST(LogRateLimit, OneLinePerIntervalAndCountsWhatItHeldBack) {
    common::LogRateLimit limit(std::chrono::seconds(1));
    auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    EXPECT_TRUE(limit.allow(start));
    EXPECT_EQ(limit.suppressed(), 0u);
    for (int i = 1; i <= 999; ++i) EXPECT_FALSE(limit.allow(start + milliseconds(i)));
    // Exactly one interval later already counts as allowed.
    EXPECT_TRUE(limit.allow(start + milliseconds(1000)));
    EXPECT_EQ(limit.suppressed(), 999u);
    EXPECT_FALSE(limit.allow(start + milliseconds(1500)));
    EXPECT_TRUE(limit.allow(start + milliseconds(5000)));
    // Counts the lines held back since the previous allowed one; the earlier 999 are not carried
    // over.
    EXPECT_EQ(limit.suppressed(), 1u);
}

}  // namespace

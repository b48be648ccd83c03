/*
 * Tests the seeded random source: equal seeds replay equal sequences, and integer ranges include
 * the minimum but not the maximum.
 */
#include "platform/random_source.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <vector>

namespace engine::test {
namespace {

// Mixes both kinds of draw, so the replay also covers how they share one state.
std::vector<double> draws(RandomSource& random) {
    std::vector<double> out;
    for (int i = 0; i < 50; ++i) {
        out.push_back(random.range(0, 1000));
        out.push_back(random.unit());
    }
    return out;
}

TEST(RandomSource, TheSameSeedReplaysTheSameSequence) {
    RandomSource a(12345), b(12345), other(54321);
    std::vector<double> first = draws(a);
    EXPECT_EQ(first, draws(b));
    EXPECT_NE(first, draws(other));
    a.reseed(12345);
    EXPECT_EQ(a.seed(), 12345u);
    EXPECT_EQ(first, draws(a));
}

TEST(RandomSource, RangeStaysWithinItsBoundsAndReachesEveryValue) {
    RandomSource random(7);
    std::set<int> seen;
    for (int i = 0; i < 2000; ++i) {
        // From -3 up to but not including 4 there are seven values, and 2000 draws must reach them
        // all.
        int v = random.range(-3, 4);
        ASSERT_GE(v, -3);
        ASSERT_LT(v, 4);
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 7u);
    for (int i = 0; i < 1000; ++i) {
        // This span is 2^32 - 1, too large for an int, so computing it in int would overflow.
        int wide = random.range(INT_MIN, INT_MAX);
        ASSERT_LT(wide, INT_MAX);
        float u = random.unit();
        ASSERT_GE(u, 0.0f);
        ASSERT_LT(u, 1.0f);
    }
}

TEST(RandomSource, AnEmptyOrReversedRangeGivesItsMinimum) {
    RandomSource random(1);
    EXPECT_EQ(random.range(5, 5), 5);
    // With no value to choose from, the first argument comes back: 9 for the range 9 to 2.
    EXPECT_EQ(random.range(9, 2), 9);
    EXPECT_EQ(random.range(5, 6), 5);
}

}  // namespace
}  // namespace engine::test

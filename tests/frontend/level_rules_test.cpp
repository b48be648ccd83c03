/*
 * Checks the arithmetic behind the level carousel without a screen: which level lies at a carousel
 * x, where each level rests, and how large the cards are. The resting positions are fed back into
 * the band function, so the two must change together.
 */
#include "frontend/level_rules.h"

#include <gtest/gtest.h>

namespace frontend {
namespace {

TEST(LevelRules, BandsGiveTheLevelUnderTheCentre) {
    struct Case {
        float x, current, level;
    };
    // A band includes its lower edge: -60 is still level 4 and -60.1 is 5. At exactly -20 the
    // current level is kept, so both 7 and 4 come back unchanged.
    const Case cases[] = {
        {40, 7, 3},     {0, 7, 3},       {-19.9f, 7, 3},  {-20, 7, 7},    {-20, 4, 4},
        {-20.1f, 7, 4}, {-40, 3, 4},     {-60, 3, 4},     {-60.1f, 3, 5}, {-80, 3, 5},
        {-80.1f, 3, 6}, {-120, 3, 6},    {-120.1f, 3, 7}, {-160, 3, 7},   {-160.1f, 3, 8},
        {-200, 3, 8},   {-200.1f, 3, 9}, {-240, 3, 9},    {-1000, 3, 9},
    };
    for (const Case& c : cases)
        EXPECT_EQ(levelAtCarouselX(c.x, c.current), c.level)
            << "x " << c.x << " from " << c.current;
}

TEST(LevelRules, EveryRestingPositionLiesInItsOwnBand) {
    const float resting[] = {0, -40, -80, -120, -160, -200, -240};
    for (int level = lowestLevel; level <= highestLevel; ++level) {
        EXPECT_EQ(restingCarouselX(level), resting[level - lowestLevel]);
        // Zero is no level, so a result that merely kept the current one would fail here.
        EXPECT_EQ(levelAtCarouselX(restingCarouselX(level), 0), level);
    }
}

TEST(LevelRules, CardsShrinkBySteps) {
    struct Case {
        float level;
        std::array<float, levelCount> scales;
    };
    const Case cases[] = {
        {3, {1, 0.834f, 0.668f, 0.502f, 0.336f, 0.17f, 0.004f}},
        {6, {0.502f, 0.668f, 0.834f, 1, 0.834f, 0.668f, 0.502f}},
        {9, {0.004f, 0.17f, 0.336f, 0.502f, 0.668f, 0.834f, 1}},
    };
    for (const Case& c : cases) {
        auto scales = carouselCardScales(c.level);
        for (int i = 0; i < levelCount; ++i)
            EXPECT_NEAR(scales[i], c.scales[i], 1e-5f) << "level " << c.level << " card " << i + 3;
    }
}

}  // namespace
}  // namespace frontend

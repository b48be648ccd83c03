// The records kept across rounds and matches: counters, achievements, standing labels.
#include "scoring/record_rules.h"

#include <gtest/gtest.h>

namespace card::kuzo::quelmar {
namespace {

// Slot `id` goes up by the third argument, here 1, and each of the last three slots keeps the
// larger of itself and the score: with id 6 and score 150, "2,100,2000,50" ends as
// "3,150,2000,150". A score that is no number leaves those three alone, and id 42 matches no slot,
// yet its score still counts.
TEST(Achievements, UpdateOfTheStoredText) {
    struct Case {
        const char *stored, *score;
        int id;
        const char* expected;
    };
    const Case cases[] = {
        {"0,0,0,0,0,0,0,0,0,0,", "0", 2, "0,0,1,0,0,0,0,0,0,0"},
        {"0,0,0,0,0,0,0,0,0,0,", "1500", 2, "0,0,1,0,0,0,0,1500,1500,1500"},
        {"3,0,1,0,0,0,0,1500,1500,1500", "900", 0, "4,0,1,0,0,0,0,1500,1500,1500"},
        {"0,0,0,0,0,0,2,100,2000,50", "150", 6, "0,0,0,0,0,0,3,150,2000,150"},
        // Texts start-up should never leave, repaired rather than refused.
        {"", "0", 1, "0,1,0,0,0,0,0,0,0,0"},
        {"1,2,3", "7", 0, "2,2,3,0,0,0,0,7,7,7"},
        {"x,0,0,0,0,0,0,0,0,0", "0", 0, "1,0,0,0,0,0,0,0,0,0"},
        {"0,0,0,0,0,0,0,5,5,5", "not a number", 4, "0,0,0,0,1,0,0,5,5,5"},
        {"0,0,0,0,0,0,0,0,0,0", "10", 42, "0,0,0,0,0,0,0,10,10,10"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(updatedAchievementText(c.stored, c.id, 1, c.score), c.expected) << c.stored;
}

TEST(Achievements, ScreenValuesAndTitles) {
    std::vector<float> values{9, 9, 9};
    // The empty entry takes up no slot, while "x" uses one up and leaves its old 9, so 3 lands in
    // the third slot.
    readAchievedValues("1,x,,3,4", values);
    EXPECT_EQ(values, (std::vector<float>{1, 9, 3}));  // "x" skipped, "4" past the end
    EXPECT_EQ(achievementTitle("Win at level 3", 1, 3), "Win at level 3 (1/3)");
}

TEST(Counters, IncreaseAsShortestText) {
    EXPECT_EQ(increasedCounter("0"), "1");
    EXPECT_EQ(increasedCounter("9"), "10");
    // An empty text counts as zero, so a counter that was never stored still starts at "1".
    EXPECT_EQ(increasedCounter(""), "1");
    EXPECT_EQ(increasedCounter("-1"), "0");
}

// One kuzo stands for 50 points and the two sides share 202: 120 points show as 70 + 1 * 50,
// leaving the opponent 82 as 32 + 1 * 50. Points below zero show as zero, so -30 gives the
// opponent the full 102 + 2 * 50.
TEST(StandingLabels, CoinsAndKuzoAddUpToEachSidesPoints) {
    struct Case {
        float points;
        StandingLabels labels;
    };
    const Case cases[] = {
        {101, {"51", "1", "51", "1"}}, {40, {"40", "0", "62", "2"}}, {120, {"70", "1", "32", "1"}},
        {160, {"60", "2", "42", "0"}}, {50, {"0", "1", "52", "2"}},  {202, {"102", "2", "0", "0"}},
        {-30, {"0", "0", "102", "2"}},
    };
    for (const Case& c : cases) {
        StandingLabels l = standingLabels(c.points);
        EXPECT_EQ(l.playerCoin, c.labels.playerCoin) << c.points;
        EXPECT_EQ(l.playerKuzo, c.labels.playerKuzo) << c.points;
        EXPECT_EQ(l.oppCoin, c.labels.oppCoin) << c.points;
        EXPECT_EQ(l.oppKuzo, c.labels.oppKuzo) << c.points;
    }
}

TEST(ScoreRows, GeometryAndCountdownText) {
    // Cards stand 115 apart, so a group of three starting at position 2 is centred on position 3:
    // -451 + 3 * 115 = -106.
    EXPECT_EQ(rowX(0), -451);
    EXPECT_EQ(rowX(8), 469);
    EXPECT_EQ(groupCentreX(2, 3), -106);
    EXPECT_EQ(countdownText(29), "Next Round Starts in 29s");
}

}  // namespace
}  // namespace card::kuzo::quelmar

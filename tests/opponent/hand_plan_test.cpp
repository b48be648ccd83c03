#include "opponent/hand_plan.h"

#include <gtest/gtest.h>

#include "opponent/turn_choice.h"

namespace card::kuzo::quelmar::opponent {
namespace {

const AnagramIndex& index() {
    static const AnagramIndex words(
        {"CAT", "DOG", "SUN", "TEA", "STONE", "RAIN", "TRAIN", "QUIZ", "BOX", "ZOO", "EAR"});
    return words;
}

std::vector<std::string> codes(std::initializer_list<const char*> list) {
    return {list.begin(), list.end()};
}

// The word each planned group spells, read from the hand in the group's order, with the
// letters given to special cards.
std::string spelled(const std::vector<std::string>& hand, const PlannedWord& w) {
    std::string s;
    for (int p : w.positions) {
        auto it = w.specialAs.find(p);
        s += it != w.specialAs.end() ? it->second : hand[static_cast<size_t>(p)];
    }
    return s;
}

TEST(HandPlan, AWinningHandHasItsLifeFirstAndEveryCardInAWord) {
    const auto hand = codes({"D", "T", "A", "C", "O", "T", "E", "G", "A"});
    const HandAnalysis analysis(hand, index(), cardValues());
    const HandPlan plan = analysis.bestPlan(analysis.allCards(), 3);
    ASSERT_TRUE(plan.complete);
    ASSERT_EQ(plan.words.size(), 3u);  // CAT, DOG and TEA, one of them the life
    EXPECT_EQ(plan.words.front().positions.size(), 3u);
    int covered = 0;
    for (const PlannedWord& w : plan.words) {
        EXPECT_EQ(spelled(hand, w), w.word);
        covered += static_cast<int>(w.positions.size());
    }
    EXPECT_EQ(covered, 9);
    EXPECT_EQ(plan.unusedValue, 0);
}

TEST(HandPlan, TheLifeHasTheLevelsLengthAndNoSpecialCard) {
    // TRAIN is the only five-letter word; at level 4 RAIN is the life.
    const auto hand = codes({"T", "R", "A", "I", "N", "Q", "X", "Z", "J"});
    const HandAnalysis analysis(hand, index(), cardValues());
    EXPECT_EQ(analysis.bestPlan(analysis.allCards(), 5).words.front().word, "TRAIN");
    const HandPlan four = analysis.bestPlan(analysis.allCards(), 4);
    ASSERT_TRUE(four.hasLife);
    EXPECT_EQ(four.words.front().word, "RAIN");
    EXPECT_FALSE(four.complete);
    // A special card may stand in a word but never in the life.
    const auto withSpecial = codes({"C", "special", "T", "Q", "X", "Z", "J", "V", "W"});
    const HandAnalysis special(withSpecial, index(), cardValues());
    const HandPlan plan = special.bestPlan(special.allCards(), 3);
    EXPECT_FALSE(plan.hasLife);
    ASSERT_EQ(plan.words.size(), 1u);
    EXPECT_EQ(plan.words.front().word, "CAT");
    EXPECT_EQ(plan.words.front().specialAs.at(1), "A");
    EXPECT_EQ(spelled(withSpecial, plan.words.front()), "CAT");
}

TEST(HandPlan, WordsCoverTheMostValue) {
    // QUIZ (10+1+1+5) shares its U with SUN and its Z with ZOO, and outweighs both
    // together (7+7). At level 5 no life stands in the way.
    const auto hand = codes({"Q", "U", "I", "Z", "O", "O", "S", "N", "B"});
    const HandAnalysis analysis(hand, index(), cardValues());
    const HandPlan plan = analysis.bestPlan(analysis.allCards(), 5);
    std::vector<std::string> words;
    for (const PlannedWord& w : plan.words) words.push_back(w.word);
    EXPECT_EQ(words, std::vector<std::string>{"QUIZ"});
    // At level 3 a life is worth more than the Q: ZOO and SUN, one of them the life.
    EXPECT_TRUE(analysis.bestPlan(analysis.allCards(), 3).hasLife);
    EXPECT_FLOAT_EQ(plan.coveredValue + plan.unusedValue, analysis.valueOf(analysis.allCards()));
}

TEST(TurnChoice, DropsTheCardThatCompletesNothingAndDeclaresAWin) {
    // Ten cards: CAT DOG SUN and a Q to spare.
    const auto hand = codes({"Q", "C", "A", "T", "D", "O", "G", "S", "U", "N"});
    const HandAnalysis analysis(hand, index(), cardValues());
    const auto drops = rankDrops(analysis, 3);
    ASSERT_FALSE(drops.empty());
    EXPECT_EQ(drops.front().position, 0);
    EXPECT_TRUE(drops.front().plan.complete);
    // The card just taken from the pile is never the one dropped.
    EXPECT_NE(rankDrops(analysis, 3, 0).front().position, 0);
}

TEST(TurnChoice, TakesADiscardOnlyWhenItHelps) {
    const auto hand = codes({"C", "A", "D", "O", "G", "S", "U", "N", "Q"});
    EXPECT_TRUE(worthTakingDiscard(hand, "T", 3, index(), cardValues()));   // completes CAT
    EXPECT_FALSE(worthTakingDiscard(hand, "W", 3, index(), cardValues()));  // helps nothing
    EXPECT_FALSE(worthTakingDiscard(hand, "", 3, index(), cardValues()));   // no pile
}

TEST(HandPlan, AnAnalysisFromAnEarlierOnePlansAsAFreshOne) {
    // The hand looked at with the discard, then the hand after the draw: the same nine
    // cards, the last one the same or another (a letter, a special card, a faceless card).
    const auto nine = codes({"T", "R", "A", "special", "N", "S", "O", "E", "Z"});
    for (const char* before : {"I", "special", "Q"}) {
        for (const char* after : {"I", "X", "special", ""}) {
            SCOPED_TRACE(std::string(before) + " then " + after);
            auto first = nine, second = nine;
            first.push_back(before);
            second.push_back(after);
            const HandAnalysis earlier(first, index(), cardValues());
            const HandAnalysis reused(second, index(), cardValues(), &earlier);
            const HandAnalysis fresh(second, index(), cardValues());
            for (int level : {3, 4, 5}) {
                const auto a = rankDrops(reused, level), b = rankDrops(fresh, level);
                ASSERT_EQ(a.size(), b.size());
                for (size_t k = 0; k < a.size(); ++k) {
                    EXPECT_EQ(a[k].position, b[k].position);
                    EXPECT_EQ(a[k].score, b[k].score);
                    ASSERT_EQ(a[k].plan.words.size(), b[k].plan.words.size());
                    for (size_t w = 0; w < a[k].plan.words.size(); ++w)
                        EXPECT_EQ(spelled(second, a[k].plan.words[w]),
                                  spelled(second, b[k].plan.words[w]));
                }
            }
        }
    }
}

}  // namespace
}  // namespace card::kuzo::quelmar::opponent

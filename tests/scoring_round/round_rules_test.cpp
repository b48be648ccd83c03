// The round's rules as tables of cases: the declaration payload, the group words, the
// unused cards, the point transfer and the match end.
#include "scoring/round_rules.h"

#include <gtest/gtest.h>

#include <set>

namespace card::kuzo::quelmar {
namespace {

// Nine codes, each followed by a comma, the last one included; the decoder insists on that final
// comma.
const char* kRedSandGo = "R,E,D,S,A,N,D,G,O,";

TEST(DeclarationPayload, DecodesTheSentForm) {
    auto payload = decodeDeclaration(kRedSandGo, "342", "false", "true");
    // ASSERT rather than EXPECT: the lines below dereference the payload, which must not happen
    // when decoding gave nothing.
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->hand.codes, (CodeList{"R", "E", "D", "S", "A", "N", "D", "G", "O"}));
    EXPECT_EQ(payload->hand.groupSizes, (std::vector<int>{3, 4, 2}));
    EXPECT_FALSE(payload->surrender);
    EXPECT_TRUE(payload->life);
    // Encoding the decoded hand must give back the very text that was sent, trailing comma and
    // all.
    EXPECT_EQ(handCodesText(payload->hand.codes), kRedSandGo);
    EXPECT_EQ(groupSizesDigits(payload->hand.groupSizes), "342");

    // A wild entry "special" is one code among the nine, and a hand with no groups at all is
    // valid: its sizes text is simply empty.
    auto special = decodeDeclaration("A,B,C,D,special,F,G,H,I,", "", "true", "false");
    ASSERT_TRUE(special);
    EXPECT_EQ(special->hand.codes[4], "special");
    EXPECT_TRUE(special->hand.groupSizes.empty());
    EXPECT_TRUE(special->surrender);
}

TEST(DeclarationPayload, RefusesEveryMalformedPart) {
    struct Case {
        const char *cards, *sizes, *surrender, *life, *why;
    };
    // Each row spoils one part of an otherwise acceptable payload, apart from the two without any
    // codes. Sizes are one digit per group, so "10" reads as 1 and 0 and fails on the zero, while
    // "3333" only passes nine at its fourth group (3, 6, 9, 12).
    const Case cases[] = {
        {"R,E,D,S,A,N,D,G,", "3", "false", "true", "eight codes"},
        {"R,E,D,S,A,N,D,G,O,X,", "3", "false", "true", "ten codes"},
        {"R,E,D,S,A,N,D,G,O", "3", "false", "true", "no trailing comma"},
        {"R,E,D,,S,A,N,D,G,O,", "3", "false", "true", "empty entry"},
        {"R,e,D,S,A,N,D,G,O,", "3", "false", "true", "lower case code"},
        {"R,E,D,S,A,N,D,G,Special,", "3", "false", "true", "unknown code"},
        {"R,E,D,S,A,N,D,G,AB,", "3", "false", "true", "two letters"},
        {"", "", "false", "true", "no codes"},
        {",,,,,,,,,", "", "false", "true", "only commas"},
        {kRedSandGo, "3a", "false", "true", "non-digit size"},
        {kRedSandGo, "30", "false", "true", "zero size"},
        {kRedSandGo, "-3", "false", "true", "sign"},
        {kRedSandGo, "10", "false", "true", "a ten-card group"},
        {kRedSandGo, "55", "false", "true", "sizes past nine"},
        {kRedSandGo, "3333", "false", "true", "sizes past nine in steps"},
        {kRedSandGo, "3", "TRUE", "true", "flag case"},
        {kRedSandGo, "3", "false", "1", "numeric flag"},
        {kRedSandGo, "3", "", "true", "empty flag"},
        {kRedSandGo, "3", "false", "true ", "flag with a space"},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(decodeDeclaration(c.cards, c.sizes, c.surrender, c.life)) << c.why;
    // The upper bound itself is allowed: sizes may add up to exactly nine, as one group of nine or
    // as nine groups of one.
    EXPECT_TRUE(decodeDeclaration(kRedSandGo, "9", "false", "true"));
    EXPECT_TRUE(decodeDeclaration(kRedSandGo, "111111111", "false", "true"));
}

TEST(DeclaredHand, ListFormIsCheckedLikeTheText) {
    CodeList nine{"C", "A", "T", "D", "O", "G", "X", "Y", "Z"};
    // Sizes may cover fewer than nine cards; "33" groups six and leaves X, Y and Z ungrouped.
    EXPECT_TRUE(decodeHand(nine, "33"));
    EXPECT_FALSE(decodeHand(CodeList(nine.begin(), nine.end() - 1), "33"));
    CodeList bad = nine;
    bad[8] = "";
    EXPECT_FALSE(decodeHand(bad, "33"));
    // 4 + 6 = 10 cards, one more than the hand holds.
    EXPECT_FALSE(decodeHand(nine, "46"));
}

TEST(RoundWords, CutsEachHandFromPositionZeroLocalFirst) {
    DeclaredHand local{{"R", "E", "D", "S", "A", "N", "D", "G", "O"}, {3, 4, 2}};
    DeclaredHand opp{{"C", "A", "special", "X", "C", "A", "T", "Q", "Q"}, {3, 1, 3}};
    auto groups = groupsOf(opp);
    // Stops the test before `groups` is indexed. Each start is the sum of the sizes before it:
    // sizes 3, 1, 3 start at 0, 3 and 4.
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[1].start, 3);
    EXPECT_EQ(groups[2].start, 4);
    // The local words come first, and a special card adds its code as it stands, giving
    // "CAspecial". The opponent's two Q cards lie past the last group and form no word.
    EXPECT_EQ(roundWords(local, opp),
              (std::vector<std::string>{"RED", "SAND", "GO", "CAspecial", "X", "CAT"}));
    EXPECT_TRUE(roundWords(DeclaredHand{local.codes, {}}, DeclaredHand{opp.codes, {}}).empty());
    // The same word twice is looked up twice.
    DeclaredHand twice{{"C", "A", "T", "C", "A", "T", "A", "A", "A"}, {3, 3}};
    EXPECT_EQ(roundWords(twice, DeclaredHand{opp.codes, {}}),
              (std::vector<std::string>{"CAT", "CAT"}));
}

// A group counts whole or not at all: "CATO" is not confirmed, so all four of its cards are unused
// although "CAT" is a word. The unused cards keep their order in the hand, and the single-card
// group "G" needs confirming like any other.
TEST(UnusedCards, UnconfirmedGroupsThenUngroupedCards) {
    const std::set<std::string> confirmed{"RED", "GO", "CAT"};
    auto isConfirmed = [&](const std::string& w) { return confirmed.count(w) > 0; };
    struct Case {
        DeclaredHand hand;
        CodeList unused;
    };
    const Case cases[] = {
        {{{"R", "E", "D", "S", "A", "N", "D", "G", "O"}, {3, 4, 2}}, {"S", "A", "N", "D"}},
        {{{"R", "E", "D", "S", "A", "N", "D", "G", "O"}, {3}}, {"S", "A", "N", "D", "G", "O"}},
        {{{"G", "O", "R", "E", "D", "C", "A", "T", "Q"}, {2, 3, 3}}, {"Q"}},
        {{{"G", "O", "R", "E", "D", "C", "A", "T", "O"}, {2, 3, 4}}, {"C", "A", "T", "O"}},
        {{{"A", "B", "C", "D", "E", "F", "G", "H", "I"}, {}},
         {"A", "B", "C", "D", "E", "F", "G", "H", "I"}},
        {{{"C", "A", "special", "R", "E", "D", "G", "O", "G"}, {3, 3, 2, 1}},
         {"C", "A", "special", "G"}},
    };
    for (const Case& c : cases) EXPECT_EQ(unusedCards(c.hand, isConfirmed), c.unused);
}

// Surrender is tested first, then missing life, then the declarer's own unused points; only a
// declarer with 0 points left has declared correctly. The first three rows move a fixed 20, 100 or
// 50, the last one the other side's unused points. With 1 point left the declarer loses 50, though
// the opponent holds 13.
TEST(PointTransfer, FirstRowThatHoldsDecides) {
    struct Case {
        bool declared, surrender, life;
        // Both are points of unused cards seen from this phone, so the declarer's are `playerPts`
        // when `declared` is true and `oppPts` when it is false.
        float playerPts, oppPts;
        TransferRow row;
        bool win;
        float amount;
    };
    const Case cases[] = {
        // The declarer's side.
        {true, true, true, 0, 13, TransferRow::ownSurrender, false, 20},
        {true, true, false, 40, 13, TransferRow::ownSurrender, false, 20},  // both flags
        {true, false, false, 0, 13, TransferRow::ownDeclarationWithoutLife, false, 100},
        {true, false, true, 1, 13, TransferRow::ownFalseDeclaration, false, 50},
        {true, false, true, 60, 0, TransferRow::ownFalseDeclaration, false, 50},
        {true, false, true, 0, 13, TransferRow::ownCorrectDeclaration, true, 13},
        {true, false, true, 0, 0, TransferRow::ownCorrectDeclaration, true, 0},
        // The other side of the same rounds.
        {false, true, true, 13, 0, TransferRow::opponentSurrender, true, 20},
        {false, true, false, 13, 40, TransferRow::opponentSurrender, true, 20},
        {false, false, false, 13, 0, TransferRow::opponentDeclarationWithoutLife, true, 100},
        {false, false, true, 13, 1, TransferRow::opponentFalseDeclaration, true, 50},
        {false, false, true, 13, 0, TransferRow::opponentCorrectDeclaration, false, 13},
        {false, false, true, 0, 0, TransferRow::opponentCorrectDeclaration, false, 0},
    };
    for (const Case& c : cases) {
        PointTransfer t = pointTransfer(c.declared, c.surrender, c.life, c.playerPts, c.oppPts);
        // `&c - cases` is the row's index in the table, printed when a check fails.
        EXPECT_EQ(t.row, c.row) << &c - cases;
        EXPECT_EQ(t.win, c.win) << &c - cases;
        EXPECT_EQ(t.amount, c.amount) << &c - cases;
    }
}

// Each phone sees the round from its side: the two changes always cancel out.
TEST(PointTransfer, BothSidesMirror) {
    for (bool surrender : {false, true})
        for (bool life : {false, true})
            for (float declarerPts : {0.0f, 7.0f})
                for (float otherPts : {0.0f, 13.0f}) {
                    float declarer =
                        pointTransfer(true, surrender, life, declarerPts, otherPts).change();
                    // The points swap places along with the flag, since the declarer is now the
                    // opponent. With 0 and 13 unused points and no surrender, the declarer gains
                    // 13 and this side loses 13.
                    float other =
                        pointTransfer(false, surrender, life, otherPts, declarerPts).change();
                    EXPECT_EQ(declarer + other, 0) << surrender << life << declarerPts << otherPts;
                }
}

TEST(MatchEnd, BoundsAndLevels) {
    // The match runs on only from 1 to 201; 202 is all the points of both sides, and a transfer
    // may overshoot either bound.
    EXPECT_EQ(matchEndFor(202), MatchEnd::won);
    EXPECT_EQ(matchEndFor(250), MatchEnd::won);
    EXPECT_EQ(matchEndFor(201), MatchEnd::goesOn);
    EXPECT_EQ(matchEndFor(1), MatchEnd::goesOn);
    EXPECT_EQ(matchEndFor(0), MatchEnd::lost);
    EXPECT_EQ(matchEndFor(-49), MatchEnd::lost);
    // The id is the level minus 3, for whole levels 3 to 9.
    EXPECT_EQ(achievementIdForLevel(3), 0);
    EXPECT_EQ(achievementIdForLevel(9), 6);
    // No achievement is an empty result and must stay distinct from id 0, which level 3 earns.
    EXPECT_FALSE(achievementIdForLevel(2));
    EXPECT_FALSE(achievementIdForLevel(10));
    EXPECT_FALSE(achievementIdForLevel(4.5f));
}

}  // namespace
}  // namespace card::kuzo::quelmar

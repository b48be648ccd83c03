// The agreement of the two phones on a round as data: the verdict's text, the merge of two
// verdicts, the orders of the words, and which rounds settle when words have no answer.
#include "scoring/round_verdict.h"

#include <gtest/gtest.h>

namespace card::kuzo::quelmar {
namespace {

constexpr WordAnswer Y = WordAnswer::confirmed;
constexpr WordAnswer N = WordAnswer::refused;
constexpr WordAnswer U = WordAnswer::unknown;

TEST(RoundVerdict, TextAndDecoding) {
    EXPECT_EQ(verdictText({Y, N, U}), "10?");
    EXPECT_EQ(decodeVerdict("10?", 3), (WordAnswers{Y, N, U}));
    EXPECT_EQ(decodeVerdict("", 0), WordAnswers{});
    EXPECT_FALSE(decodeVerdict("10", 3));   // not this round's words
    EXPECT_FALSE(decodeVerdict("1x?", 3));  // not an answer
}

TEST(RoundVerdict, MergeIsTheSameFromBothSides) {
    struct Case {
        WordAnswer own, other, merged;
    };
    const Case cases[] = {
        {Y, Y, Y}, {N, N, N}, {U, U, U}, {Y, U, Y}, {U, N, N}, {Y, N, N},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mergeVerdicts({c.own}, {c.other}), WordAnswers{c.merged});
        EXPECT_EQ(mergeVerdicts({c.other}, {c.own}), WordAnswers{c.merged});
    }
    // A verdict of another length leaves the own answers as they are.
    EXPECT_EQ(mergeVerdicts({Y, U}, {N}), (WordAnswers{Y, U}));
}

TEST(RoundVerdict, VerdictOrderPutsPlayer1First) {
    const WordAnswers localFirst{Y, Y, N, U, U};  // two local words, three of the opponent's
    EXPECT_EQ(inVerdictOrder(localFirst, 2, true), localFirst);
    const WordAnswers wire = inVerdictOrder(localFirst, 2, false);
    EXPECT_EQ(wire, (WordAnswers{N, U, U, Y, Y}));
    EXPECT_EQ(inLocalOrder(wire, 2, false), localFirst);
    EXPECT_EQ(inLocalOrder(localFirst, 2, true), localFirst);
}

// Hands of the round: "RED" then "SAND" then two ungrouped cards, against "CAT" "DOG" with
// three ungrouped.
DeclaredHand hand(CodeList codes, std::vector<int> sizes) {
    return {std::move(codes), std::move(sizes)};
}

TEST(RoundVerdict, SettlesWhenTheAnswersDecideTheTransfer) {
    LetterValues values;
    setWordPt(values);
    const DeclaredHand full = hand({"R", "E", "D", "S", "A", "N", "D", "G", "O"}, {3, 4, 2});
    const DeclaredHand other = hand({"C", "A", "T", "D", "O", "G", "X", "Y", "Z"}, {3, 3});
    struct Case {
        const char* name;
        bool localDeclared, surrender, life;
        WordAnswers answers;  // full's three words, then other's two
        bool settles;
        TransferRow row;
    };
    const Case cases[] = {
        {"every answer known",
         true,
         false,
         true,
         {Y, Y, Y, Y, N},
         true,
         TransferRow::ownCorrectDeclaration},
        {"a surrender needs no word",
         true,
         true,
         true,
         {U, U, U, U, U},
         true,
         TransferRow::ownSurrender},
        {"no life needs no word",
         false,
         false,
         false,
         {U, U, U, U, U},
         true,
         TransferRow::opponentDeclarationWithoutLife},
        {"the declarer's refused word decides",
         true,
         false,
         true,
         {N, U, U, U, U},
         true,
         TransferRow::ownFalseDeclaration},
        {"the declarer's unknown word decides nothing",
         true,
         false,
         true,
         {Y, U, Y, U, U},
         false,
         TransferRow::ownCorrectDeclaration},
        {"the amount rests on an unknown word",
         true,
         false,
         true,
         {Y, Y, Y, U, Y},
         false,
         TransferRow::ownCorrectDeclaration},
        // The opponent declared with ungrouped cards: a false declaration however its words.
        {"the other declarer's ungrouped cards decide",
         false,
         false,
         true,
         {U, U, U, U, U},
         true,
         TransferRow::opponentFalseDeclaration},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto settled =
            settleRound(full, other, c.answers, c.localDeclared, c.surrender, c.life, values);
        ASSERT_EQ(settled.has_value(), c.settles);
        if (settled) EXPECT_EQ(settled->transfer.row, c.row);
    }
    // A settled round counts an unknown word's cards as unused (they show unconfirmed).
    auto surrender = settleRound(full, other, {U, Y, Y, Y, Y}, true, true, true, values);
    ASSERT_TRUE(surrender);
    EXPECT_EQ(surrender->playerUnusedCard, (CodeList{"R", "E", "D"}));
    EXPECT_EQ(surrender->transfer.amount, 20);
}

}  // namespace
}  // namespace card::kuzo::quelmar

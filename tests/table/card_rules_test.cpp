/*
 * Checks the card rules from the full deck down to single codes. A deck is a plain list of codes
 * that dealing and drawing shrink in place, so the tests follow its size and its repeated entries.
 * Deal strings are split first and then parsed strictly into two hands and a first discard. The
 * last test covers the mapping between codes and picture names, and the two player roles.
 */
#include "table/card_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace card::kuzo::quelmar {
namespace {

TEST(Deck, HoldsThreeOfNineLettersTwoOfTheRestAndThreeSpecials) {
    CodeList deck = buildDeck();
    ASSERT_EQ(deck.size(), 64u);
    std::map<std::string, int> counts;
    for (auto& c : deck) ++counts[c];
    // Nine letters by three, seventeen by two and three specials make 27 + 34 + 3 = 64, so
    // together with the size check no other code can be in the deck. A missing letter reads as 0
    // and fails.
    for (char c = 'A'; c <= 'Z'; ++c) {
        bool three = std::string("AEHINORST").find(c) != std::string::npos;
        EXPECT_EQ(counts[std::string(1, c)], three ? 3 : 2) << c;
    }
    EXPECT_EQ(counts["special"], 3);
}

TEST(DealString, SplitsDroppingEmptyPieces) {
    struct Case {
        const char* text;
        CodeList expected;
    } cases[] = {
        {"A,,B,", {"A", "B"}}, {"", {}}, {",,", {}}, {"special", {"special"}}, {" A", {" A"}},
    };
    for (auto& c : cases) EXPECT_EQ(splitCodes(c.text), c.expected) << c.text;
}

TEST(DealString, ParsesOnlyNineteenKnownCodes) {
    // Eighteen letters and one special make the nineteen codes. The bad strings that run from A to
    // S also have nineteen pieces, so they can fail only on their first code, not on the count.
    const std::string valid = "A,B,C,D,E,F,G,H,I,J,K,L,M,N,O,P,Q,R,special";
    struct Case {
        std::string text;
        bool ok;
    } cases[] = {
        {valid, true},
        {valid + ",", true},  // empty pieces are dropped
        {"A,B,C,D,E,F,G,H,I,J,K,L,M,N,O,P,Q,R", false},
        {valid + ",S", false},
        {"a,B,C,D,E,F,G,H,I,J,K,L,M,N,O,P,Q,R,S", false},
        {"AA,B,C,D,E,F,G,H,I,J,K,L,M,N,O,P,Q,R,S", false},
        {" A,B,C,D,E,F,G,H,I,J,K,L,M,N,O,P,Q,R,S", false},
        {"Card_A,B,C,D,E,F,G,H,I,J,K,L,M,N,O,P,Q,R,S", false},
        {"", false},
    };
    for (auto& c : cases) EXPECT_EQ(Deal::parse(c.text).has_value(), c.ok) << c.text;
    Deal deal = *Deal::parse(valid);
    // The order of the string decides who gets what: the first nine codes go to player1, the next
    // nine to player2 and the last is the first discard. An unknown role gets an empty hand.
    EXPECT_EQ(deal.handOf("player1"), CodeList({"A", "B", "C", "D", "E", "F", "G", "H", "I"}));
    EXPECT_EQ(deal.handOf("player2"), CodeList({"J", "K", "L", "M", "N", "O", "P", "Q", "R"}));
    EXPECT_TRUE(deal.handOf("").empty());
    EXPECT_EQ(deal.firstDiscard(), "special");
    EXPECT_EQ(deal.text(), valid);
}

TEST(Deck, RemovesOneEntryPerDealtCodeAndChecksRepeats) {
    CodeList deck = buildDeck();
    // Repeats count: the deck has three A but only two B, so asking for a third B fails. The
    // failed removal below leaves the deck at 64 - 2 = 62.
    EXPECT_TRUE(holdsAll(deck, {"A", "A", "A"}));
    EXPECT_FALSE(holdsAll(deck, {"B", "B", "B"}));
    EXPECT_TRUE(removeFirst(deck, "B"));
    EXPECT_TRUE(removeFirst(deck, "B"));
    EXPECT_FALSE(removeFirst(deck, "B"));
    EXPECT_EQ(std::count(deck.begin(), deck.end(), "A"), 3);
    EXPECT_EQ(deck.size(), 62u);
}

TEST(Deck, RandomDrawTakesWithoutReplacement) {
    engine::RandomSource random(7);
    CodeList deck = buildDeck();
    CodeList drawn = drawRandom(deck, 19, random);
    EXPECT_EQ(drawn.size(), 19u);
    EXPECT_EQ(deck.size(), 45u);
    // Drawn cards put back with the remaining 45 must make the full deck again; both sides are
    // sorted because only the contents matter, not the order.
    CodeList back = deck;
    back.insert(back.end(), drawn.begin(), drawn.end());
    CodeList full = buildDeck();
    std::sort(back.begin(), back.end());
    std::sort(full.begin(), full.end());
    EXPECT_EQ(back, full);
    // Asking for more cards than are left gives what there is.
    CodeList few = {"A"};
    EXPECT_EQ(drawRandom(few, 3, random).size(), 1u);
}

TEST(Pictures, CodesAndSprites) {
    EXPECT_EQ(codeOfPicture("Card_E"), "E");
    EXPECT_EQ(codeOfPicture("Card_special"), "special");
    EXPECT_EQ(codeOfPicture("cardBack"), std::nullopt);
    EXPECT_EQ(codeOfPicture("Card_"), std::nullopt);
    EXPECT_EQ(codeOfPicture("Card_e"), std::nullopt);
    EXPECT_EQ(facePathOf("special"), "card/Card_special");
    for (const char* ok : {"noCard", "Card_A", "Card_special"})
        EXPECT_EQ(DropSprite::parse(ok)->name(), ok);
    EXPECT_TRUE(DropSprite::parse("noCard")->isNoCard());
    for (const char* bad : {"", "Card_", "A", "card/Card_A", "Card_AB", "nocard"})
        EXPECT_FALSE(DropSprite::parse(bad)) << bad;
    EXPECT_EQ(CardCode::parse("special")->text(), "special");
    for (const char* bad : {"", "a", "AB", "Card_A"}) EXPECT_FALSE(CardCode::parse(bad)) << bad;
    EXPECT_EQ(otherRole("player1"), "player2");
    EXPECT_EQ(otherRole("player2"), "player1");
    // An empty role also answers player1.
    EXPECT_EQ(otherRole(""), "player1");
}

}  // namespace
}  // namespace card::kuzo::quelmar

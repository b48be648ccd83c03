// The turn cue: who holds the turn and its seconds, the warning of the last seconds, the
// card a time-out dropped, and the same line inside the letter chooser.
#include "table/turn_cue.h"

#include <gtest/gtest.h>

#include "tests/table/table_fixture.h"

namespace card::kuzo::quelmar {
namespace {

TEST(TurnCueLine, SaysWhoseTurnAndTheWholeSecondsLeft) {
    const std::vector<std::tuple<bool, float, std::string, bool>> lines{
        {true, 30, "Your turn \u00b7 30 s", false},
        {true, 29.2f, "Your turn \u00b7 30 s", false},
        {true, 5.5f, "Your turn \u00b7 6 s", false},
        {true, 5, "Your turn \u00b7 5 s", true},
        {true, 0, "Your turn \u00b7 0 s", true},
        {false, 12, "Opponent's turn \u00b7 12 s", false},
        {false, 1, "Opponent's turn \u00b7 1 s", true},
    };
    for (const auto& [local, left, text, warning] : lines) {
        TurnCueLine line = turnCueLine(local, left);
        EXPECT_EQ(line.text, text);
        EXPECT_EQ(line.warning, warning) << text;
    }
}

class TurnCueOnTheTable : public testing::TableFixture {
  protected:
    engine::TextLabel& cue() { return *named("mainGame/turnCue").get<engine::TextLabel>(); }
    engine::TextLabel& chooserCue() {
        return *named("mainGame/selectLetter/turnCue").get<engine::TextLabel>();
    }
    const TurnCue& cueOf() { return *named("mainGame/turnCue").get<TurnCue>(); }
};

TEST_F(TurnCueOnTheTable, CountsTheTurnDownWarnsAndNamesTheCardATimeOutDropped) {
    frame();
    EXPECT_EQ(cue().text, "") << "no round in play";
    deal();  // the ring started 0.5 s ago
    EXPECT_EQ(cue().text, "Your turn \u00b7 30 s");
    EXPECT_EQ(cue().color, cueOf().ownColor);
    run(20);
    EXPECT_EQ(cue().text, "Your turn \u00b7 10 s");
    run(5);
    EXPECT_EQ(cue().text, "Your turn \u00b7 5 s");
    EXPECT_EQ(cue().color, cueOf().warningColor);
    // The letter chooser pauses nothing: its line runs with the turn.
    named("mainGame/selectLetter").setActive(true);
    frame();
    EXPECT_EQ(chooserCue().text, "Your turn \u00b7 5 s");
    named("mainGame/selectLetter").setActive(false);

    run(5);  // the turn ran out with nothing taken: no card to name
    EXPECT_EQ(cue().text, "Opponent's turn \u00b7 30 s");
    EXPECT_EQ(cue().color, cueOf().otherColor);
    // Back to this phone; the card taken is the one the time-out gives back, by name.
    table->changeCurrentPlayer();
    table->pullFromDeck();
    const std::string drawn = mainGame::codeOf(*table->lastPulledCard);
    run(30.1);
    EXPECT_EQ(cue().text, "Time's up: " + drawn + " dropped");
    EXPECT_EQ(cue().color, cueOf().warningColor);
    run(3.5);
    EXPECT_EQ(cue().text, "Opponent's turn \u00b7 27 s");
}

TEST_F(TurnCueOnTheTable, ShowsNothingBetweenTheNextDealAndItsFirstTurn) {
    deal();
    tap(*table->closedCardPile);
    tap(*table->kuzoButton);
    ASSERT_TRUE(table->exchange().hasSent());
    table->kuzoClickEcho(table->exchange().sent());
    table->oppKuzoClick({"J,K,L,M,N,O,P,S,T,", "", "false", "false"});
    ASSERT_TRUE(table->roundOver());
    table->restartRound();
    ASSERT_TRUE(table->multiSetCard(testDeal()));
    table->dealCard();
    run(2.5);  // the first discard lies on the pile; the first turn starts a second later
    EXPECT_EQ(cue().text, "") << "the last round's turn has run out, the next has not begun";
    run(1);
    EXPECT_NE(cue().text, "");
}

}  // namespace
}  // namespace card::kuzo::quelmar

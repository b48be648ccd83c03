// What the winner's and the loser's end screens show for every way a match ends, with
// two clients seated in one room of the in-process hub.
#include <gtest/gtest.h>

#include "platform/components.h"
#include "platform/settings_store.h"
#include "scoring/winner_pop.h"
#include "two_tables.h"

namespace card::kuzo::quelmar {
namespace {

// What is read off one end screen: five texts, then whether each button can be seen. The order of
// the fields matters, because both screenOf and the table of endings fill the struct by position.
// An empty {} gives empty texts and two false flags.
struct Screen {
    std::string title, reason, ownPoints, oppPoints, medals;
    bool rematch, playAgain;
};

// Reads the end screen from the live scene of one client, so it has to run after enough frames for
// the match to have ended there. The two lambdas look up children of the same panel by path.
Screen screenOf(frontend::GameClient& client) {
    engine::GameObject* pop = client.engine().scene()->find("mainGame/scorePage/winnerPop");
    auto text = [pop](const char* path) {
        // A label that is not found reads as "(missing)", so a renamed or moved node fails as a
        // text mismatch that names itself instead of dereferencing null.
        engine::GameObject* o = pop->find(path);
        return o ? o->get<engine::TextLabel>()->text : std::string("(missing)");
    };
    auto shown = [pop](const char* path) {
        engine::GameObject* o = pop->find(path);
        // Activity in the hierarchy counts here, so a button that is active itself but sits under
        // a hidden parent is reported as not shown.
        return o && o->activeInHierarchy();
    };
    EXPECT_TRUE(pop->activeInHierarchy());
    return {text("titleText"),
            text("reasonText"),
            text("player1Group/player1Points"),
            text("player2Group/player2Points"),
            text("medalsText"),
            shown("rematchBtn"),
            shown("playAgainBtn")};
}

// Compares field by field with EXPECT, so one run reports all the differences of a screen. The
// trace adds which side was being looked at.
void expectScreen(frontend::GameClient& client, const Screen& want, const char* who) {
    SCOPED_TRACE(who);
    const Screen got = screenOf(client);
    EXPECT_EQ(got.title, want.title);
    EXPECT_EQ(got.reason, want.reason);
    EXPECT_EQ(got.ownPoints, want.ownPoints);
    EXPECT_EQ(got.oppPoints, want.oppPoints);
    EXPECT_EQ(got.medals, want.medals);
    EXPECT_EQ(got.rematch, want.rematch);
    EXPECT_EQ(got.playAgain, want.playAgain);
}

// The level in this text comes from TwoTables::makeClient, which sets currentLevel to 3 for both
// clients. Changing that setting there breaks this line.
constexpr const char* levelMedal = "Medals: Win 3 matches at level 3 (1/3)";
constexpr const char* noMedal = "No medals this match";

TEST(MatchEnd, EachEndingShowsTheWinnerAndTheLoserTheirOwnScreen) {
    struct Ending {
        const char* how;
        Screen winner, loser;  // the loser's is not checked when it left
    };
    // The points show that a loss is capped by what the loser has. In the declaration the loser
    // holds 30 and loses 100, so it ends at 0 and the winner gets 172 + 30 = 202, not 272. In the
    // surrender 15 is less than 20, so 187 + 15 = 202. The last ending sets no points and still
    // expects 202 against 0.
    const Ending endings[] = {
        {"declaration",
         {"You won", "Opponent had no life +100", "202 points", "0 points", levelMedal, true,
          false},
         {"You lost", "No life \u2212100", "0 points", "202 points", noMedal, true, false}},
        {"surrender",
         {"You won", "Opponent surrendered +20", "202 points", "0 points", levelMedal, true, false},
         {"You lost", "Surrendered \u221220", "0 points", "202 points", noMedal, true, false}},
        {"left",
         {"You won", "Opponent left: you win", "202 points", "0 points", levelMedal, false, true},
         {}},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.how);
        // A new pair of clients for each ending, so that points, medals and the room do not carry
        // over from the one before.
        TwoTables t;
        t.seatAndDeal();
        // Taken once, before anything ends the match. The references below stay bound to the same
        // two clients even when the turn moves on.
        const bool aHolds = t.tableA().isLocalTurn();
        frontend::GameClient& holder = aHolds ? *t.a : *t.b;
        frontend::GameClient& waiter = aHolds ? *t.b : *t.a;
        mainGame& holderTable = aHolds ? t.tableA() : t.tableB();
        mainGame& waiterTable = aHolds ? t.tableB() : t.tableA();
        // These defaults fit the declaration, which the declaring holder loses. The other two
        // branches turn them round.
        frontend::GameClient* winner = &waiter;
        frontend::GameClient* loser = &holder;
        const std::string how = e.how;
        if (how == "declaration") {
            holder.settings().setFloat("points", 30);
            waiter.settings().setFloat("points", 172);
            // The holder takes a card first and declares with that card in hand, as part of its
            // own turn.
            holderTable.pullFromDeck();
            holderTable.declareKuzo();
            t.step(2);
        } else if (how == "surrender") {
            waiter.settings().setFloat("points", 15);
            holder.settings().setFloat("points", 187);
            // The player who is not on turn gives up, which also covers a surrender made outside
            // one's own turn.
            waiterTable.surrenderGame();
            winner = &holder;
            loser = &waiter;
            t.step(2);
        } else {
            (aHolds ? t.roomsB : t.roomsA).leaveRoom();
            // It was the waiter's room service that left, so the holder wins. The null loser keeps
            // the checks below away from the client that is no longer in the room.
            winner = &holder;
            loser = nullptr;
            // Noticed at the next turn change or timer end.
            t.step(35);
        }
        expectScreen(*winner, e.winner, "winner");
        if (loser) expectScreen(*loser, e.loser, "loser");
        // Both players' names, the own first.
        engine::GameObject* pop = winner->engine().scene()->find("mainGame/scorePage/winnerPop");
        // TwoTables names client a "Ada" and client b "Bo", so who won decides which name is
        // expected in the first group.
        const bool winnerIsA = winner == t.a.get();
        EXPECT_EQ(pop->find("player1Group/player1Name")->get<engine::TextLabel>()->text,
                  winnerIsA ? "Ada" : "Bo");
        EXPECT_EQ(pop->find("player2Group/player2Name")->get<engine::TextLabel>()->text,
                  winnerIsA ? "Bo" : "Ada");
        // The winner's panel is in front, and only the winner gets the burst.
        EXPECT_GT(pop->find("player1Group")->siblingIndex(),
                  pop->find("player2Group")->siblingIndex());
        EXPECT_TRUE(pop->find("burst")->activeSelf());
        if (loser) {
            EXPECT_FALSE(
                loser->engine().scene()->find("mainGame/scorePage/winnerPop/burst")->activeSelf());
        }
    }
}

// Ends a match by a declaration, then presses back on the end screen of the client that declared.
// The confirm dialog must use the harmless wording, since the match is already over.
TEST(MatchEnd, EscapeOnTheEndScreenDoesNotSayTheMatchIsLost) {
    TwoTables t;
    t.seatAndDeal();
    frontend::GameClient& holder = t.tableA().isLocalTurn() ? *t.a : *t.b;
    mainGame& table = t.tableA().isLocalTurn() ? t.tableA() : t.tableB();
    // Fewer points than the 100 a failed declaration costs, the same setup that ends the match in
    // the test above.
    holder.settings().setFloat("points", 30);
    table.pullFromDeck();
    table.declareKuzo();
    t.step(2);
    holder.engine().input().backKey();
    // The key press is handled in the frames that follow, so the dialog is looked up after a few
    // of them.
    t.step(0.1);
    engine::GameObject* message = holder.engine().scene()->find("confirmDialog/message");
    // An assertion that stops the test, because the next lines dereference the pointer.
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->activeInHierarchy());
    EXPECT_EQ(message->get<engine::TextLabel>()->text, "You can come back any time.");
}

}  // namespace
}  // namespace card::kuzo::quelmar

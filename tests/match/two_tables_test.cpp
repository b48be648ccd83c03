// Two tables on two headless clients through the in-process hub: the handshake, turns of
// every kind, the special card, random play and malformed calls, with both tables
// checked against each other after every step.
#include "two_tables.h"

#include <gtest/gtest.h>

#include "frontend/local_opponent.h"
#include "match/move_policy.h"
#include "platform/components.h"
#include "platform/engine.h"
#include "platform/input.h"
#include "platform/settings_store.h"
#include "table/card_movement.h"

namespace card::kuzo::quelmar {
namespace {

// The invariant both tables share once their calls have been delivered. Decks are compared sorted,
// so their content must agree but their order is not checked. The turn must belong to the same
// role on both sides and be local on exactly one of them. After the deal the card count is 9 + 9 +
// 1 + 45 = 64, and after a draw 10 + 9 + 1 + 44.
void expectInStep(TwoTables& t, const std::string& after) {
    SCOPED_TRACE(after);
    mainGame& a = t.tableA();
    mainGame& b = t.tableB();
    EXPECT_EQ(sorted(a.cardDeck), sorted(b.cardDeck));
    EXPECT_EQ(a.discardNumber, b.discardNumber);
    EXPECT_EQ(a.turnHolder(), b.turnHolder());
    EXPECT_NE(a.isLocalTurn(), b.isLocalTurn());
    EXPECT_EQ(a.playerCardNum + b.playerCardNum + a.discardNumber + a.cardDeck.size(), 64)
        << "every card is somewhere";
}

// Checks the handshake in two stages: right after seating, when the hands are still lists of
// codes, and after the deal has been played out, when they are cards on the table.
TEST(Handshake, BothDecksHoldTheSame45AndTheHandsAreTheDealsHalves) {
    TwoTables t;
    int infoA = 0, infoB = 0;
    // The hooks must be in place before seat(), because the handshake runs inside it. The
    // comparison adds 1 for a matching status and 0 for another.
    t.launcherA().matchScreen.setInfoText = [&](const std::string& s) {
        infoA += s == "setPlayerName";
    };
    t.launcherB().matchScreen.setInfoText = [&](const std::string& s) {
        infoB += s == "setPlayerName";
    };
    t.seat();
    mainGame& a = t.tableA();
    mainGame& b = t.tableB();
    EXPECT_EQ(a.ownRole(), "player1");
    EXPECT_EQ(b.ownRole(), "player2");
    EXPECT_EQ(a.turnHolder(), "player1");
    EXPECT_EQ(b.turnHolder(), "player1");
    EXPECT_TRUE(t.launcherA().handshakeDone());
    EXPECT_TRUE(t.launcherB().handshakeDone());
    EXPECT_EQ(infoA, 2);
    EXPECT_EQ(infoB, 2);
    // 64 cards less the 19 of the deal leave 45.
    ASSERT_EQ(a.cardDeck.size(), 45u);
    EXPECT_EQ(sorted(a.cardDeck), sorted(b.cardDeck));
    EXPECT_EQ(a.firstDiscard, b.firstDiscard);
    // The deck, both hands and the first discard are exactly one full deck.
    CodeList all = a.cardDeck;
    // Each side contributes its own hand, so 45 + 9 + 9 + 1 must give buildDeck() again. A card
    // dealt twice or lost would show up here even if both decks agreed.
    all.insert(all.end(), a.playerLetter.begin(), a.playerLetter.end());
    all.insert(all.end(), b.playerLetter.begin(), b.playerLetter.end());
    all.push_back(a.firstDiscard);
    EXPECT_EQ(sorted(all), sorted(buildDeck()));

    // Long enough for the cards to be laid out. Before this the loop below might find no card
    // objects at the hand positions.
    t.step(3.5);
    for (mainGame* table : {&a, &b}) {
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(mainGame::codeOf(*table->handCard(i)), table->playerLetter[i]);
        EXPECT_EQ(mainGame::codeOf(*table->discardPile->find("discard1")), a.firstDiscard);
        EXPECT_EQ(table->oppCardNum, 9);
    }
    expectInStep(t, "deal");
}

// Walks one match through four turns, each ending in a different way: a drop by call, a drop by
// swipe, a time-out with nothing taken and a time-out with a card in hand. Each turn starts from
// the pile the previous one left, so the steps cannot be reordered.
TEST(Turns, EveryKindOfTurnKeepsBothTablesInStep) {
    TwoTables t(3);
    t.seatAndDeal();
    mainGame& a = t.tableA();
    mainGame& b = t.tableB();

    // player1 draws from the deck and drops the card at position 3.
    a.pullFromDeck();
    // The default step is 1/30 second, two frames for each client, which is enough for a call to
    // reach the other table.
    t.step();
    expectInStep(t, "draw");
    // The code is read before the drop, because afterwards position 3 of the hand no longer holds
    // this card.
    std::string code = mainGame::codeOf(*a.handCard(3));
    a.dropCard(*a.handCard(3));
    t.step();
    expectInStep(t, "drop");
    EXPECT_EQ(b.turnHolder(), "player2");
    // The first discard is "discard1", so the first card dropped on it is "discard2" on the
    // opponent's table as well.
    EXPECT_EQ(b.discardPile->find("discard2")->get<engine::Image>()->pictureName(), "Card_" + code);

    // player2 takes the top discard and drops it again by the swipe.
    b.pullDiscard();
    t.step();
    expectInStep(t, "take");
    // The pile had two cards after the drop, and the take brings it back to one on the opponent's
    // side.
    EXPECT_EQ(a.discardNumber, 1);
    // Positions count from zero, so "oppCard9" is the tenth card, the one just taken.
    EXPECT_NE(a.oppCardCont->find("oppCard9"), nullptr);
    // Gives the taken card time to arrive before it is looked up and selected.
    t.step(0.5);
    engine::GameObject* taken = b.handCard(9);
    ASSERT_NE(taken, nullptr);
    // The card is selected first, then the pointer goes down, moves and is released higher up,
    // with frames in between so that each event is handled separately.
    taken->get<cardMovement>()->selectCard();
    auto& input = t.b->engine().input();
    input.pointerDownAt({0, 60});
    t.step();
    input.pointerMoveTo({5, 160});
    t.step();
    input.pointerUpAt({5, 200});
    t.step();
    EXPECT_EQ(b.playerCardNum, 9);
    expectInStep(t, "swipe");
    EXPECT_EQ(a.turnHolder(), "player1");

    // player1 lets the time run out without a take: "noCard" passes the turn.
    t.step(30.5);
    expectInStep(t, "time-out without a take");
    // Passing the turn without a card leaves the pile at two.
    EXPECT_EQ(a.discardNumber, 2);
    EXPECT_EQ(a.turnHolder(), "player2");

    // player2 draws and lets the time run out: the drawn card goes back to the pile.
    b.pullFromDeck();
    t.step();
    // The pointer is kept because the same object moves from the hand to the pile. Its parent is
    // checked after the time-out, and its code is noted now to compare with the opponent's copy.
    engine::GameObject* drawn = b.lastPulledCard.get();
    std::string drawnCode = mainGame::codeOf(*drawn);
    t.step(30.5);
    expectInStep(t, "time-out with a take");
    EXPECT_EQ(drawn->parent(), b.discardPile.get());
    // The pile held two cards, so the returned one is the third.
    EXPECT_EQ(mainGame::codeOf(*a.discardPile->find("discard3")), drawnCode);
    EXPECT_EQ(a.turnHolder(), "player1");
}

// A special card played as a letter looks different on the two tables: its owner goes on seeing
// the chosen letter under a mask, while the opponent receives the special face.
TEST(Turns, ASpecialCardWithALetterReachesTheOpponentAsSpecial) {
    TwoTables t(4);
    t.seatAndDeal();
    mainGame& a = t.tableA();
    a.pullFromDeck();
    t.step(0.5);
    // Give position 0 the special face, as if it had been dealt, and choose "E" for it.
    engine::GameObject& special = *a.handCard(0);
    // Only the picture is changed, so the deck and the hand codes do not match this face. That is
    // why expectInStep is not called in this test.
    special.get<engine::Image>()->setPicture("card/Card_special");
    special.get<cardMovement>()->selectCard();
    // The letter is chosen through the real buttons: open the chooser, pick "E", confirm. The
    // assertion below stops the test if the face did not change, since the drop would then prove
    // nothing.
    special.find("changeBtn")->get<engine::Button>()->click();
    engine::GameObject* chooser = t.a->engine().scene()->findDeep("selectLetter");
    chooser->find("letters/letterE")->get<engine::Button>()->click();
    chooser->find("confirm")->get<engine::Button>()->click();
    ASSERT_EQ(special.get<engine::Image>()->pictureName(), "Card_E");
    a.dropCard(special);
    t.step();
    EXPECT_EQ(special.get<engine::Image>()->pictureName(), "Card_E");
    EXPECT_TRUE(special.find("specialMask")->activeSelf());
    engine::GameObject* mirrored = t.tableB().discardPile->find("discard2");
    ASSERT_NE(mirrored, nullptr);
    EXPECT_EQ(mirrored->get<engine::Image>()->pictureName(), "Card_special");
}

// Plays moves picked by MovePolicy until 20 cards have been dropped and compares both tables after
// each move.
TEST(Turns, TwentyTurnsOfRandomLegalMovesStayInStep) {
    TwoTables t(9);
    t.seatAndDeal();
    // The moves have their own seed, apart from the one for the tables, so a failing run can be
    // repeated exactly.
    engine::RandomSource random(99);
    MovePolicy policy(random);
    int drops = 0;
    // The limit of 400 moves ends the loop if the policy goes on choosing moves other than drops.
    // The check for 20 drops after the loop then fails.
    for (int moves = 0; drops < 20 && moves < 400; ++moves) {
        // Looked up again for each move, because a drop hands the turn to the other table.
        mainGame& holder = t.holder();
        auto move = policy.chooseMove(holder);
        ASSERT_TRUE(move.has_value());
        bool dropped = move->kind == MoveKind::dropCard;
        // A drop must succeed. Other kinds of move may be turned down without failing the test.
        ASSERT_TRUE(MovePolicy::apply(holder, *move) || !dropped);
        t.step(0.4);
        expectInStep(t, "move " + std::to_string(moves));
        if (dropped) ++drops;
        for (mainGame* table : {&t.tableA(), &t.tableB()})
            for (int i = 0; i < static_cast<int>(table->playerCardNum); ++i)
                ASSERT_NE(table->handCard(i), nullptr) << "positions without gaps";
    }
    EXPECT_EQ(drops, 20);
    // After a finished turn both hands are back at nine cards, so 64 - 18 = 46 remain for the deck
    // and the pile together, however the cards were taken.
    EXPECT_EQ(t.tableA().cardDeck.size() + t.tableA().discardNumber, 46u);
}

// Feeds calls straight into a launcher, past the hub, and checks that deck, pile, hand and turn
// stay as they were. Some rows are malformed. Others are well formed but do not fit the state of
// this match, which the decoder alone cannot tell.
TEST(Edge, MalformedAndOutOfTurnCallsChangeNothing) {
    TwoTables t(5);
    t.seatAndDeal();
    mainGame& a = t.tableA();
    mainGame& b = t.tableB();
    // A letter that is no longer in the deck.
    std::string missing;
    for (char c = 'A'; c <= 'Z' && missing.empty(); ++c)
        if (std::count(b.cardDeck.begin(), b.cardDeck.end(), std::string(1, c)) == 0)
            missing = std::string(1, c);
    // Nineteen codes are the right length for a deal, so this one gets beyond the check on length
    // and has to be refused because the match is already dealt.
    std::string deal = joinCodes(CodeList(b.cardDeck.begin(), b.cardDeck.begin() + 19));
    struct Case {
        std::string name;
        std::vector<std::string> args;
    } cases[] = {
        {"nonsense", {}},
        {"pullDiscard", {}},
        {"pullDiscard", {"player2"}},  // not the turn holder
        {"dropCardReceiver", {"Card_", "player1"}},
        {"dropCardReceiver", {"Card_A", "player2"}},
        {"pullFromDeckReceiver", {"Card_A", "player1"}},
        {"pullFromDeckReceiver", {missing.empty() ? "?" : missing, "player1"}},
        {"setPlayerName", {"x", "y", "A,B,C", "noUrl", "player2"}},
        {"setPlayerName", {"x", "y", deal, "noUrl", "player2"}},  // already dealt
        {"restartReceiver", {deal}},                              // not the deal this phone made
        {"kuzoClickedReceiver", {"A,B,", "", "player1", "false", "false"}},
        {"ChatMessage", {"a"}},
        {std::string(200, 'x'), {std::string(5000, ',')}},
    };
    // Copies, not references, so that they keep the state from before the first call. Each row is
    // compared with this same starting point.
    const CodeList deckBefore = b.cardDeck;
    const float pileBefore = b.discardNumber;
    const CodeList handBefore = b.playerLetter;
    for (auto& c : cases) {
        t.launcherB().receiveCall(c.name, c.args);
        t.step();
        EXPECT_EQ(b.cardDeck, deckBefore) << c.name;
        EXPECT_EQ(b.discardNumber, pileBefore) << c.name;
        EXPECT_EQ(b.playerLetter, handBefore) << c.name;
        // player1 still being on turn shows that none of the drops went through.
        EXPECT_EQ(b.turnHolder(), "player1") << c.name;
    }
    // The turn holder's own copies are ignored, and a replayed deal is refused there too.
    t.launcherA().receiveCall("dropCardReceiver", {"Card_A", "player1"});
    t.launcherA().receiveCall("restartReceiver", {deal});
    t.launcherA().receiveCall("setPlayerName", {"x", "y", deal, "noUrl", "player1"});
    t.step();
    // The first client still has the one card of the deal on its pile and 45 in its deck.
    EXPECT_EQ(a.discardNumber, 1);
    EXPECT_EQ(a.cardDeck.size(), 45u);
    expectInStep(t, "after the malformed calls");
}

// Drives one table by hand with calls from player1. The other client takes no part in these moves,
// so the two tables are not compared here.
TEST(Edge, ATakeFromAnEmptyPileIsRefused) {
    TwoTables t(6);
    t.seatAndDeal();
    mainGame& b = t.tableB();
    // The pile starts with one card, so the first take is accepted and empties it. The second
    // finds nothing to take and must leave the count at zero.
    EXPECT_TRUE(t.launcherB().receiveCall("pullDiscard", {"player1"}));
    EXPECT_EQ(b.discardNumber, 0);
    t.launcherB().receiveCall("pullDiscard", {"player1"});
    EXPECT_EQ(b.discardNumber, 0) << "never below zero";
    t.launcherB().receiveCall("dropCardReceiver", {"Card_Q", "player1"});
    // On the emptied pile the numbering starts again, so the dropped card becomes "discard1". The
    // turn then passes, which shows that the refused take did not block it.
    EXPECT_NE(b.discardPile->find("discard1"), nullptr);
    EXPECT_EQ(b.turnHolder(), "player2");
}

// Runs a player's client against LocalOpponent instead of a second client driven by the test. The
// test plays three simple turns and expects the opponent to have answered each one by itself.
TEST(LocalOpponent, PlaysItsTurnsAgainstThePlayer) {
    frontend::GameClientOptions options;
    options.seed = 7;
    LocalOpponent opponent(options, 7);
    opponent.style = opponent::PlayStyle{};
    // Equal bounds fix the thinking time at half a second, so the waits below can be short.
    opponent.style->thinkSeconds[0] = opponent.style->thinkSeconds[1] = 0.5;
    opponent.style->missesWinOneIn = 1;  // plays on, so that the round goes on
    // Must be set before the player is built from these options, so that both sides meet in the
    // opponent's rooms. The opponent is declared first and therefore outlives the client that uses
    // them.
    options.rooms = &opponent.playerRooms();
    frontend::GameClient player(options);
    opponent.start(player);
    // The opponent advances from the player's clock through this poller, so runFor on the player's
    // engine moves both sides.
    player.engine().addPoller([&] { opponent.tick(player.engine().clock().realDelta()); });
    player.engine().runFor(4.0);
    mainGame& mine = *findTable(*player.engine().scene());
    mainGame& theirs = *findTable(*opponent.opponent().engine().scene());
    ASSERT_EQ(mine.playerCardNum, 9);
    ASSERT_EQ(theirs.playerCardNum, 9);
    ASSERT_TRUE(mine.isLocalTurn());
    for (int turn = 0; turn < 3; ++turn) {
        mine.pullFromDeck();
        player.engine().runFor(0.2);
        mine.dropCard(*mine.handCard(0));
        // Covers the opponent's whole turn: its thinking time, its take and its drop. If it had
        // not finished, the turn would not be local again.
        player.engine().runFor(3.0);
        EXPECT_TRUE(mine.isLocalTurn()) << "the opponent has played its turn";
        EXPECT_EQ(sorted(mine.cardDeck), sorted(theirs.cardDeck));
        EXPECT_EQ(mine.discardNumber, theirs.discardNumber);
        // Nine cards again means that the opponent dropped a card after its take.
        EXPECT_EQ(theirs.playerCardNum, 9);
    }
}

// A connection that drops mid-match: both tables show why they wait, and once it is back
// the match goes on where it was, both tables in step.
TEST(Reconnection, ADroppedConnectionShowsABannerAndTheMatchGoesOnInStep) {
    // No player moves in this test, so any difference between the tables at the end would come
    // from the lost connection itself.
    TwoTables t;
    t.seatAndDeal();
    // A banner that was not created and one that is hidden both read as an empty text, so ""
    // stands for no banner on screen.
    auto bannerOf = [](Launcher& l) -> std::string {
        if (!l.connectionBanner || !l.connectionBanner->activeSelf()) return "";
        return l.connectionBanner->find("text")->get<engine::TextLabel>()->text;
    };
    t.roomsB.dropConnection();
    // Exactly one frame for each client. Both banners must be up by then, each with the wording
    // for its own side.
    t.step(1.0 / 60);
    EXPECT_EQ(bannerOf(t.launcherB()), "Connection lost: reconnecting...");
    EXPECT_EQ(bannerOf(t.launcherA()),
              "Opponent's connection lost: waiting for them to come back...");
    // About twelve frames, in which the connection comes back without a call from the test and
    // both banners go away.
    t.step(0.2);
    EXPECT_EQ(bannerOf(t.launcherA()), "");
    EXPECT_EQ(bannerOf(t.launcherB()), "");
    expectInStep(t, "after the return");
}

}  // namespace
}  // namespace card::kuzo::quelmar

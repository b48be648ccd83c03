// The round's end through the real table path: two clients, the hub and a real backend.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/settings_store.h"
#include "scoring/round_rules.h"
#include "sim/sim_runner.h"
#include "table/card_movement.h"
#include "tests/round_end/round_tables.h"

namespace card::kuzo::quelmar::testing {
namespace {

// ----- the exchange and the declared sizes as data -----

TEST(DeclarationExchangeTest, TheFirstPayloadInTheRoomsOrderNamesTheDeclarer) {
    const DeclarationTexts mine{"A,B,C,D,E,F,G,H,I,", "", "true", "false"};
    const DeclarationTexts theirs{"J,K,L,M,N,O,P,Q,R,", "3", "false", "true"};
    {  // a declaration and its answer
        DeclarationExchange x;
        x.recordSent(mine, "player1");
        EXPECT_TRUE(x.recordOwnCopy(mine));
        EXPECT_FALSE(x.complete());
        EXPECT_TRUE(x.recordReceived(theirs, "player2"));
        EXPECT_TRUE(x.complete());
        EXPECT_EQ(x.declarer(), "player1");
        EXPECT_EQ(x.declaration(), mine);
    }
    {  // two payloads that crossed: the other's came first in the room's order
        DeclarationExchange x;
        x.recordSent(mine, "player1");
        EXPECT_TRUE(x.recordReceived(theirs, "player2"));
        EXPECT_TRUE(x.complete());
        EXPECT_TRUE(x.recordOwnCopy(mine));
        EXPECT_EQ(x.declarer(), "player2");
        EXPECT_EQ(x.declaration().surrender, "false");
    }
    {  // a copy that is not what was sent, a second payload, a copy without a send
        DeclarationExchange x;
        EXPECT_FALSE(x.recordOwnCopy(mine));
        x.recordSent(mine, "player1");
        EXPECT_FALSE(x.recordOwnCopy(theirs));
        EXPECT_TRUE(x.recordReceived(theirs, "player2"));
        EXPECT_FALSE(x.recordReceived(mine, "player2"));
        EXPECT_EQ(x.received(), theirs);
    }
}

TEST(DeclarationExchangeTest, DeclaredSizesAlwaysCutTheNineCodesThatTravel) {
    struct Case {
        PositionGroups groups;
        std::vector<int> sizes;
    };
    const Case cases[] = {
        {{}, {}},
        {{{0, 1}, {2, 3, 4}, {5, 6, 7, 8}}, {2, 3, 4}},
        {{{0, 1, 2}, {3, 4, 5, 6, 7, 8, 9}}, {3}},  // reaches the tenth card
        {{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}, {}},     // a group of ten
        {{{0, 1}, {3, 4}}, {2}},                    // a gap after the first group
        {{{1, 0}, {2, 3}}, {}},                     // not in position order
        {{{0, 1, 2}, {}, {3, 4}}, {3}},             // an emptied group
    };
    for (const Case& c : cases) EXPECT_EQ(declaredGroupSizes(c.groups), c.sizes);
}

// ----- through two tables -----

class RoundEndTest : public RoundTables {
  protected:
    // The turn holder draws, so that it may declare.
    mainGame& drawOnTurn() {
        mainGame& t = holder();
        t.pullFromDeck();
        EXPECT_EQ(t.playerCardNum, 10);
        return t;
    }
    // Selects the cards at the positions and makes them the life.
    static void makeLife(mainGame& t, std::vector<int> positions) {
        std::vector<engine::GameObject*> cards;
        for (int p : positions) cards.push_back(t.handCard(p));
        t.changeSelectStatus();
        for (auto* c : cards) t.movementOf(*c)->selectCard();
        t.createLife();
    }
    void expectMirrored() {
        EXPECT_EQ(pointsA() + pointsB(), 202);
        EXPECT_EQ(tableA().turnHolder(), tableB().turnHolder());
        EXPECT_EQ(tableA().exchange().declarer(), tableB().exchange().declarer());
        EXPECT_EQ(tableA().discardNumber, tableB().discardNumber);
        EXPECT_EQ(sorted(tableA().cardDeck), sorted(tableB().cardDeck));
    }
    static CodeList sorted(CodeList c) {
        std::sort(c.begin(), c.end());
        return c;
    }
};

TEST_F(RoundEndTest, TransferRowsThroughTheTable) {
    struct Case {
        const char* name;
        bool life, surrender;
        float declarerLoses;
    };
    const Case cases[] = {
        {"surrender", false, true, 20},
        {"declaration without a life", false, false, 100},
        {"false declaration (a life of three, unused cards)", true, false, 50},
        {"both flags: the surrender decides", true, true, 20},
    };
    seatAndDeal();
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(stepUntil([&] { return holder().canDeclare() || holder().canSurrender(); }));
        mainGame& declarer = drawOnTurn();
        frontend::GameClient& client = &declarer == &tableA() ? *a_ : *b_;
        const float before = client.settings().getFloat("points");
        if (c.life) makeLife(declarer, {0, 1, 2});
        if (c.surrender)
            declarer.surrenderGame();
        else
            declarer.declareKuzo();
        ++round;
        ASSERT_TRUE(stepUntil([&] { return bothEvaluated(round); }, 10));
        EXPECT_EQ(client.settings().getFloat("points"), before - c.declarerLoses);
        expectMirrored();
        EXPECT_EQ(declarer.turnHolder(), declarer.ownRole());
        // The declarer's ring passes the turn; the countdown deals the next round.
        const std::string next = otherRole(declarer.ownRole());
        ASSERT_TRUE(
            stepUntil([&] { return tableA().canSurrender() && tableB().canSurrender(); }, 45));
        EXPECT_EQ(tableA().turnHolder(), next);
        EXPECT_EQ(tableB().turnHolder(), next);
        EXPECT_EQ(tableA().cardDeck.size(), 45u);
        EXPECT_EQ(tableB().cardDeck.size(), 45u);
    }
    EXPECT_EQ(pageA().evaluationCount(), round);
    EXPECT_EQ(pageB().evaluationCount(), round);
}

// A round count left from an earlier match, without the level screen in between.
class StaleRoundTest : public RoundEndTest {
  protected:
    float storedRound() const override { return 7; }
};

TEST_F(StaleRoundTest, RoundsCountFromOneInEveryMatchWhateverWasStored) {
    seatAndDeal();
    auto roundCaption = [](mainGame& t) { return t.roundText->get<engine::TextLabel>()->text; };
    EXPECT_EQ(roundCaption(tableA()), "Round 1");
    EXPECT_EQ(roundCaption(tableB()), "Round 1");
    holder().surrenderGame();
    ASSERT_TRUE(stepUntil([&] { return bothEvaluated(1); }, 20));
    EXPECT_EQ(pageA().roundText->get<engine::TextLabel>()->text, "Round 1");
    ASSERT_TRUE(stepUntil([&] { return tableA().canSurrender() && tableB().canSurrender(); }, 45));
    EXPECT_EQ(roundCaption(tableA()), "Round 2");
    EXPECT_EQ(roundCaption(tableB()), "Round 2");
}

// The faces of the discard pile, bottom to top.
CodeList pileOf(mainGame& t) {
    CodeList pile;
    for (int i = 1; i <= static_cast<int>(t.discardNumber); ++i) {
        engine::GameObject* card = t.discardPile->find("discard" + std::to_string(i));
        pile.push_back(card ? mainGame::codeOf(*card) : "?");
    }
    return pile;
}

CodeList handOf(mainGame& t) {
    CodeList hand;
    for (int i = 0; i < static_cast<int>(t.playerCardNum); ++i)
        if (engine::GameObject* card = t.handCard(i)) hand.push_back(mainGame::codeOf(*card));
    return hand;
}

TEST_F(RoundEndTest, MovesThatComeBeforeTheDealIsShownWaitForItOnBothTables) {
    seatAndDeal();
    for (double late : {0.0, 1.0, 2.5, 5.0}) {
        SCOPED_TRACE("B shows the deal " + std::to_string(late) + " s late");
        // A surrender is not tied to the turn: B gives every round up, A moves first next.
        tableB().surrenderGame();
        const int round = pageA().evaluationCount() + 1;
        ASSERT_TRUE(stepUntil([&] { return bothEvaluated(round); }, 20));
        if (pageA().matchOver() || pageB().matchOver()) break;
        // B's countdown ends, but B shows the deal only `late` seconds after.
        bool bDue = false;
        auto realDeal = pageB().hooks.dealCard;
        pageB().hooks.dealCard = [&] { bDue = true; };
        ASSERT_TRUE(stepUntil([&] { return tableA().canSurrender() && bDue; }, 45));
        double waited = 0;
        mainGame& mover = tableA().isLocalTurn() ? tableA() : tableB();
        ASSERT_EQ(&mover, &tableA()) << "the one who did not give up moves first";
        // A takes the first discard and drops a card at once, while B has no deal on show.
        const std::string first = pileOf(tableA()).back();
        tableA().pullDiscard();
        ASSERT_EQ(tableA().playerCardNum, 10);
        tableA().dropCard(*tableA().handCard(0));
        for (; waited < late; waited += 1.0 / 30) step();
        realDeal();
        pageB().hooks.dealCard = realDeal;
        ASSERT_TRUE(stepUntil([&] { return tableB().canSurrender(); }, 10));
        step(0.5);
        // Both piles alike, card for card; every card exactly once.
        EXPECT_EQ(pileOf(tableA()), pileOf(tableB()));
        EXPECT_EQ(pileOf(tableB()).size(), 1u);
        EXPECT_NE(pileOf(tableB()).front(), first) << "A took the first discard";
        EXPECT_EQ(sorted(tableA().cardDeck), sorted(tableB().cardDeck));
        CodeList all = tableA().cardDeck;
        for (mainGame* t : {&tableA(), &tableB()}) {
            CodeList hand = handOf(*t);
            EXPECT_EQ(hand.size(), 9u);
            all.insert(all.end(), hand.begin(), hand.end());
        }
        CodeList pile = pileOf(tableA());
        all.insert(all.end(), pile.begin(), pile.end());
        EXPECT_EQ(sorted(all), sorted(buildDeck()));
        EXPECT_TRUE(tableB().isLocalTurn());
    }
}

TEST_F(RoundEndTest, AVerdictThatNeverComesEndsTheMatchWithoutMovingPoints) {
    seatAndDeal();
    // B's phone keeps its answers to itself.
    pageB().hooks.sendVerdict = [](int, const std::string&) {};
    tableB().surrenderGame();
    auto noticeOf = [](frontend::GameClient& c) -> engine::GameObject* {
        engine::GameObject* o = c.engine().scene()->find("matchNotice");
        return o && o->activeSelf() ? o : nullptr;
    };
    ASSERT_TRUE(stepUntil([&] { return noticeOf(*a_) != nullptr; },
                          30 + scorePage::verdictGraceSeconds + 2));
    EXPECT_EQ(noticeOf(*a_)->find("title")->get<engine::TextLabel>()->text,
              "Opponent not answering");
    EXPECT_EQ(pageA().evaluationCount(), 0);
    EXPECT_EQ(pointsA(), 101) << "A never moved points without B's verdict";
    EXPECT_FALSE(tableA().dealShown() && tableA().canSurrender()) << "no next round on A";
}

TEST_F(RoundEndTest, SurrendersAtTheSameMomentAgreeOnOneDeclarer) {
    seatAndDeal();
    // Off the turn for one of them: both payloads cross in the room.
    tableA().surrenderGame();
    tableB().surrenderGame();
    ASSERT_TRUE(stepUntil([&] { return bothEvaluated(1); }, 10));
    // A sent first, so the room ordered A's payload first.
    EXPECT_EQ(tableA().exchange().declarer(), "player1");
    EXPECT_EQ(pointsA(), 81);
    EXPECT_EQ(pointsB(), 121);
    expectMirrored();
    EXPECT_EQ(tableA().kuzoClickPlayer, "player1");
    EXPECT_EQ(tableB().kuzoClickPlayer, "");
}

TEST_F(RoundEndTest, MalformedAndLatePayloadsAtTheEdgeChangeNothing) {
    seatAndDeal();
    mainGame& waiting = waiter();
    Launcher& edge = &waiting == &tableA() ? launcherA() : launcherB();
    const std::string sender = otherRole(waiting.ownRole());
    const std::string turn = waiting.turnHolder();
    const std::vector<std::vector<std::string>> bad = {
        {"A,B,C,D,E,F,G,H,", "", sender, "false", "false"},       // eight codes
        {"A,B,C,D,E,F,G,H,I,J,", "", sender, "false", "false"},   // ten codes
        {"A,B,C,D,E,F,G,H,I", "", sender, "false", "false"},      // no trailing comma
        {"A,B,C,D,E,F,G,H,x,", "", sender, "false", "false"},     // unknown code
        {"A,B,C,D,E,F,G,H,I,", "55", sender, "false", "false"},   // sizes past nine
        {"A,B,C,D,E,F,G,H,I,", "3a", sender, "false", "false"},   // not a digit
        {"A,B,C,D,E,F,G,H,I,", "10", sender, "false", "false"},   // a zero size
        {"A,B,C,D,E,F,G,H,I,", "", sender, "yes", "false"},       // bad flag
        {"A,B,C,D,E,F,G,H,I,", "", "player9", "false", "false"},  // not a role
        {"A,B,C,D,E,F,G,H,I,", "", sender, "false"},              // four arguments
    };
    for (const auto& args : bad) EXPECT_FALSE(edge.receiveCall("kuzoClickedReceiver", args));
    step(0.5);
    EXPECT_FALSE(waiting.kuzoClickedBool);
    EXPECT_FALSE(pageA().shown() || pageB().shown());
    EXPECT_EQ(waiting.turnHolder(), turn);

    // A sound declaration, then a second payload and one after the round: no new
    // evaluation, no turn change, the points stay mirrored.
    drawOnTurn().declareKuzo();
    ASSERT_TRUE(stepUntil([&] { return bothEvaluated(1); }, 10));
    const float a = pointsA(), b = pointsB();
    const std::string holderNow = waiting.turnHolder();
    const std::vector<std::string> late = {"A,B,C,D,E,F,G,H,I,", "", sender, "true", "true"};
    edge.receiveCall("kuzoClickedReceiver", late);
    step(0.2);
    EXPECT_EQ(pageA().evaluationCount() + pageB().evaluationCount(), 2);
    EXPECT_EQ(waiting.turnHolder(), holderNow);
    EXPECT_EQ(pointsA(), a);
    EXPECT_EQ(pointsB(), b);
    expectMirrored();
    // A restart from the room in the middle of the next round is refused too.
    ASSERT_TRUE(stepUntil([&] { return tableA().canSurrender() && tableB().canSurrender(); }, 45));
    const size_t deck = tableA().cardDeck.size();
    tableA().restartRound();
    EXPECT_EQ(tableA().cardDeck.size(), deck);
    EXPECT_TRUE(tableA().dealShown());
}

TEST_F(RoundEndTest, AMatchPlaysToItsEndByPoints) {
    // The sim's players on these clients' kind: the complete path, many rounds, checked.
    sim::SimOptions o;
    o.backendUrl = origin_;
    o.apiKey = backend::testing::kTestApiKey;
    o.seed = 3;
    o.logCalls = false;
    std::ostringstream out;
    sim::SimSummary summary = sim::runSimulation(o, out);
    EXPECT_EQ(summary.matchesFinished, 1) << out.str();
    EXPECT_EQ(summary.disagreements, 0) << out.str();
    EXPECT_GE(summary.rounds, 1);
}

TEST_F(RoundEndTest, EveryRoundIsEvaluatedExactlyOnceOnEachClient) {
    seatAndDeal();
    for (int round = 1; round <= 3; ++round) {
        ASSERT_TRUE(
            stepUntil([&] { return holder().canDeclare() || holder().canSurrender(); }, 45));
        mainGame& t = drawOnTurn();
        makeLife(t, {0, 1, 2});
        t.declareKuzo();
        ASSERT_TRUE(stepUntil([&] { return bothEvaluated(round); }, 10));
        step(2);
        EXPECT_EQ(pageA().evaluationCount(), round);
        EXPECT_EQ(pageB().evaluationCount(), round);
        EXPECT_EQ(pageA().openingCount(), round);
        expectMirrored();
        if (pageA().matchOver()) break;
        ASSERT_TRUE(
            stepUntil([&] { return tableA().canSurrender() && tableB().canSurrender(); }, 45));
    }
}

TEST_F(RoundEndTest, TheOpponentLeavingMidRoundWinsTheMatch) {
    seatAndDeal();
    roomsB_->disconnect();
    // The next turn change or ring end on A asks the room.
    ASSERT_TRUE(stepUntil([&] { return pageA().matchOver(); }, 40));
    EXPECT_EQ(pointsA(), 202);
    EXPECT_TRUE(tableA().matchEnded());
    EXPECT_FALSE(tableA().canSurrender());
    EXPECT_EQ(a_->settings().getText("gameWon"), "1");
    // The phone whose connection went says so at once, with the way back to the levels.
    engine::GameObject* notice = b_->engine().scene()->find("matchNotice");
    ASSERT_TRUE(notice && notice->activeSelf());
    EXPECT_EQ(notice->find("title")->get<engine::TextLabel>()->text, "Connection lost");
    EXPECT_FALSE(a_->engine().scene()->find("matchNotice")->activeSelf()) << "A won";
    notice->find("backBtn")->get<engine::Button>()->click();
    step();
    EXPECT_EQ(b_->engine().sceneName(), "levelSelectPage");
}

class FailedLookupTest : public RoundEndTest {
  protected:
    std::string dictionaryOrigin() const override { return "http://127.0.0.1:1"; }
};

TEST_F(FailedLookupTest, NeitherPhoneScoresARoundItsWordsDecideAndTheCountdownStillDeals) {
    seatAndDeal();
    // Every card of the declarer in a group: whether it declared right rests on its words.
    mainGame& t = drawOnTurn();
    makeLife(t, {0, 1, 2});
    for (std::vector<int> group : {std::vector<int>{3, 4, 5}, std::vector<int>{6, 7, 8}}) {
        t.changeSelectStatus();
        for (int p : group) t.movementOf(*t.handCard(p))->selectCard();
        t.createGroup();
    }
    ASSERT_EQ(t.allGroup.size(), 3u);
    t.declareKuzo();
    // Every lookup fails on both phones, retries included: both leave the round unscored.
    ASSERT_TRUE(stepUntil([&] { return bothEvaluated(1); }, 20));
    for (scorePage* page : {&pageA(), &pageB()}) {
        ASSERT_TRUE(page->lastResult());
        EXPECT_FALSE(page->lastResult()->settled);
        EXPECT_EQ(page->winLoseText->get<engine::TextLabel>()->text, "No score");
        EXPECT_EQ(page->reasonText->get<engine::TextLabel>()->text,
                  "Dictionary unreachable: no points moved");
    }
    EXPECT_EQ(pointsA(), 101);
    EXPECT_EQ(pointsB(), 101);
    ASSERT_TRUE(stepUntil([&] { return tableA().canSurrender() && tableB().canSurrender(); }, 45));
    EXPECT_FALSE(pageA().shown());
    EXPECT_EQ(tableA().turnHolder(), tableB().turnHolder());
    // A surrender needs no word: it moves its 20 points however the dictionary fares.
    tableB().surrenderGame();
    ASSERT_TRUE(stepUntil([&] { return bothEvaluated(2); }, 20));
    EXPECT_TRUE(pageA().lastResult()->settled);
    EXPECT_EQ(pointsB(), 81);
    expectMirrored();
}

}  // namespace
}  // namespace card::kuzo::quelmar::testing

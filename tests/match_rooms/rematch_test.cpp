// The match's end and the rematch through two complete clients, over the in-process hub
// and a real kuzo-rooms: both ask and a new match starts in the same room; one asks and
// the other backs out or leaves; nobody asks. The first match ends at once: the turn
// holder, left with 30 points, declares without a life.
#include <algorithm>

#include "match_clients.h"
#include "scoring/score_page.h"
#include "scoring/winner_pop.h"
#include "table/card_rules.h"

namespace card::kuzo::quelmar {
namespace {

CodeList sortedCodes(CodeList codes) {
    std::sort(codes.begin(), codes.end());
    return codes;
}

class Rematch : public MatchClients {
  protected:
    static scorePage& page(Player& p) {
        return *p.scene().find("mainGame/scorePage")->get<scorePage>();
    }
    static winnerPop& popup(Player& p) {
        return *p.scene().find("mainGame/scorePage/winnerPop")->get<winnerPop>();
    }
    static bool dealt(Player& p) { return p.inGame() && p.table().canSurrender(); }
    bool onLevels(Player& p) { return p.client->engine().sceneName() == "levelSelectPage"; }

    // Two players meet by matchmaking and play until the turn holder's declaration
    // without a life ends the match; the holder loses it.
    void playFirstMatch(float level = 3) {
        PlayerSetup setup;
        setup.level = level;
        setup.name = "Ada";
        ada_ = &join(setup);
        setup.name = "Bo";
        bo_ = &join(setup);
        ASSERT_TRUE(runUntil([&] { return dealt(*ada_) && dealt(*bo_); }, 30));
        Player& holder = ada_->table().isLocalTurn() ? *ada_ : *bo_;
        Player& other = &holder == ada_ ? *bo_ : *ada_;
        holder.settings().setFloat("points", 30);
        other.settings().setFloat("points", 172);
        holder.table().pullFromDeck();
        holder.table().declareKuzo();
        ASSERT_TRUE(runUntil([&] { return page(*ada_).matchOver() && page(*bo_).matchOver(); }));
        loser_ = &holder;
        winner_ = &other;
        roleA_ = ada_->settings().getText("playerName");
        roleB_ = bo_->settings().getText("playerName");
    }

    Player* ada_ = nullptr;
    Player* bo_ = nullptr;
    Player* winner_ = nullptr;
    Player* loser_ = nullptr;
    std::string roleA_, roleB_;
};

TEST_P(Rematch, BothAskAndANewMatchStartsInTheSameRoomFromTheStart) {
    ASSERT_NO_FATAL_FAILURE(playFirstMatch());
    const std::string room = ada_->rooms->roomName();
    EXPECT_EQ(ada_->settings().getText("gamePlayed"), "1");
    popup(*loser_).rematchClicked();
    run(0.5);
    EXPECT_NE(winner_->text("mainGame/scorePage/winnerPop/statusText").find("wants a rematch"),
              std::string::npos);
    popup(*winner_).rematchClicked();
    ASSERT_TRUE(runUntil(
        [&] {
            return dealt(*ada_) && dealt(*bo_) && ada_->launcher().isRematch() &&
                   bo_->launcher().isRematch();
        },
        30));

    for (Player* p : {ada_, bo_}) {
        SCOPED_TRACE(p->settings().getText("displayName"));
        EXPECT_EQ(p->settings().getFloat("points"), 101);
        EXPECT_EQ(p->text("mainGame/roundText"), "Round 1");
        EXPECT_FALSE(page(*p).matchOver());
        EXPECT_EQ(p->rooms->roomName(), room);
        EXPECT_EQ(p->rooms->playerCount(), 2);
        // The first match's record stays as it was written once.
        EXPECT_EQ(p->settings().getText("gamePlayed"), "1");
    }
    // The same roles: the creator moves first again.
    EXPECT_EQ(ada_->settings().getText("playerName"), roleA_);
    EXPECT_EQ(bo_->settings().getText("playerName"), roleB_);
    Player& creator = roleA_ == player1Role ? *ada_ : *bo_;
    EXPECT_TRUE(creator.table().isLocalTurn());
    // One deal on both phones: the same deck, and with both hands and the first discard
    // every card of the full deck exactly once.
    EXPECT_EQ(sortedCodes(ada_->table().cardDeck), sortedCodes(bo_->table().cardDeck));
    CodeList all = ada_->table().cardDeck;
    for (Player* p : {ada_, bo_})
        all.insert(all.end(), p->table().playerLetter.begin(), p->table().playerLetter.end());
    all.push_back(ada_->table().topDiscardCode());
    EXPECT_EQ(bo_->table().topDiscardCode(), ada_->table().topDiscardCode());
    EXPECT_EQ(sortedCodes(all), sortedCodes(buildDeck()));

    // And the rematch is a whole match: it ends, with its own record.
    Player& holder = ada_->table().isLocalTurn() ? *ada_ : *bo_;
    holder.settings().setFloat("points", 30);
    (&holder == ada_ ? bo_ : ada_)->settings().setFloat("points", 172);
    holder.table().pullFromDeck();
    holder.table().declareKuzo();
    ASSERT_TRUE(runUntil([&] { return page(*ada_).matchOver() && page(*bo_).matchOver(); }));
    for (Player* p : {ada_, bo_}) EXPECT_EQ(p->settings().getText("gamePlayed"), "2");
}

TEST_P(Rematch, AnOpponentGoneRightAfterBothAskedEndsTheRematchAtOnce) {
    ASSERT_NO_FATAL_FAILURE(playFirstMatch());
    popup(*loser_).rematchClicked();
    popup(*winner_).rematchClicked();
    // Gone before its own phone has seen the two asks. Whether the other phone saw the
    // ask before the leave (it then opens the rematch, and finds nobody) or after (its end
    // screen's window closes) is up to the room service's order; either way it says why
    // at once and leads back to the levels.
    loser_->rooms->leaveRoom();
    auto told = [&] {
        if (winner_->shown("matchNotice")) return winner_->text("matchNotice/title");
        if (winner_->inGame() && !winner_->launcher().isRematch() && popup(*winner_).windowClosed())
            return winner_->text("mainGame/scorePage/winnerPop/statusText");
        return std::string();
    };
    ASSERT_TRUE(runUntil([&] { return !told().empty(); }, 1));
    EXPECT_EQ(told(), "Opponent left");
    EXPECT_TRUE(runUntil([&] { return !winner_->rooms->inRoom(); }, 1));
    if (winner_->shown("matchNotice")) {
        winner_->scene().find("matchNotice/backBtn")->get<engine::Button>()->click();
        frame();
    }
    EXPECT_TRUE(runUntil([&] { return onLevels(*winner_); }, winnerPop::noticeSeconds + 1));
}

TEST_P(Rematch, OneAsksAndTheOtherBacksOutOrLeaves) {
    struct Case {
        const char* how;     // what the one who did not ask does
        const char* reason;  // what the asker is told
        float level;         // each case meets in a room of its own
    };
    for (const Case& c : {Case{"back", "No rematch", 3}, Case{"leave", "Opponent left", 4}}) {
        SCOPED_TRACE(c.how);
        ASSERT_NO_FATAL_FAILURE(playFirstMatch(c.level));
        Player& asker = *winner_;
        Player& other = *loser_;
        popup(asker).rematchClicked();
        run(0.5);
        if (std::string(c.how) == "back")
            other.scene()
                .find("mainGame/scorePage/winnerPop/backBtn")
                ->get<engine::Button>()
                ->click();
        else
            other.rooms->leaveRoom();
        ASSERT_TRUE(runUntil([&] { return popup(asker).windowClosed(); }));
        EXPECT_EQ(asker.text("mainGame/scorePage/winnerPop/statusText"), c.reason);
        EXPECT_TRUE(asker.shown("mainGame/scorePage/winnerPop/playAgainBtn"));
        EXPECT_FALSE(asker.shown("mainGame/scorePage/winnerPop/rematchBtn"));
        if (std::string(c.how) == "back") {
            EXPECT_TRUE(onLevels(other));
        }
        ASSERT_TRUE(runUntil([&] { return onLevels(asker); }, winnerPop::noticeSeconds + 1));
        EXPECT_FALSE(asker.rooms->inRoom());
        TearDown();
    }
}

TEST_P(Rematch, APhoneThatLosesItsOwnConnectionIsToldSoAndTheOtherThatTheOpponentLeft) {
    ASSERT_NO_FATAL_FAILURE(playFirstMatch());
    popup(*loser_).rematchClicked();
    run(0.5);
    loser_->rooms->disconnect();
    ASSERT_TRUE(runUntil([&] { return popup(*loser_).windowClosed(); }, 2));
    EXPECT_EQ(loser_->text("mainGame/scorePage/winnerPop/statusText"), "Connection lost");
    EXPECT_TRUE(loser_->shown("mainGame/scorePage/winnerPop/playAgainBtn"));
    ASSERT_TRUE(runUntil([&] { return popup(*winner_).windowClosed(); }, 2));
    EXPECT_EQ(winner_->text("mainGame/scorePage/winnerPop/statusText"), "Opponent left");
    EXPECT_TRUE(runUntil([&] { return onLevels(*loser_) && onLevels(*winner_); },
                         winnerPop::noticeSeconds + 1));
}

TEST_P(Rematch, NobodyAsksAndBothAreBackOnTheLevelsWhenTheTimeIsUp) {
    ASSERT_NO_FATAL_FAILURE(playFirstMatch());
    const double window = popup(*ada_).windowSeconds;
    run(window - 1.5);
    for (Player* p : {ada_, bo_}) {
        EXPECT_TRUE(p->inGame());
        EXPECT_EQ(p->text("mainGame/scorePage/winnerPop/statusText"), "Rematch? 2s");
    }
    ASSERT_TRUE(
        runUntil([&] { return popup(*ada_).windowClosed() && popup(*bo_).windowClosed(); }, 2));
    for (Player* p : {ada_, bo_})
        EXPECT_EQ(p->text("mainGame/scorePage/winnerPop/statusText"), "No rematch");
    ASSERT_TRUE(
        runUntil([&] { return onLevels(*ada_) && onLevels(*bo_); }, winnerPop::noticeSeconds + 1));
}

INSTANTIATE_TEST_SUITE_P(Rooms, Rematch, ::testing::Values("hub", "server"), backendName);

}  // namespace
}  // namespace card::kuzo::quelmar

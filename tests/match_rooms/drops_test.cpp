// Matches through a real kuzo-rooms (and a real kuzo-backend for the dictionary) whose
// connection drops at each phase: two complete clients played by the computer player, one
// of whose links is cut without a goodbye while it waits for an opponent, is being seated,
// waits for its deal, holds its turn, waits for the other's, sees a declaration, or shows
// the score screen. Back within the server's grace period, the match goes on where it was:
// both tables in step and on the same turn timer, every call seen once and in one order on
// both, every round settled alike. Back after it, the member has left: the stayer wins by
// opponent-left and the dropped phone says why its match ended.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "frontend/game_client.h"
#include "match/launcher.h"
#include "match/main_game_scene.h"
#include "opponent/computer_player.h"
#include "opponent/shared_words.h"
#include "platform/random_source.h"
#include "platform/room_client_ws.h"
#include "platform/scene.h"
#include "platform/settings_store.h"
#include "platform/web_client_curl.h"
#include "room_test_clients.h"
#include "scoring/score_page.h"
#include "services/rooms/server.h"
#include "sim/observed_services.h"
#include "sim/round_check.h"
#include "table/main_game.h"
#include "tests/services/backend/backend_fixture.h"

namespace card::kuzo::quelmar::testing {
namespace {

using Clock = std::chrono::steady_clock;

enum class Phase {
    waitingAlone,       // the creator of a random room, before anyone came
    waitingForInvitee,  // the creator of an invitation's room, before the invitee came
    seating,
    deal,
    ownTurn,
    othersTurn,
    declaration,
    scoreScreen
};

const char* nameOf(Phase phase) {
    switch (phase) {
        case Phase::waitingAlone:
            return "waiting alone for an opponent";
        case Phase::waitingForInvitee:
            return "waiting for the invited friend";
        case Phase::seating:
            return "being seated";
        case Phase::deal:
            return "waiting for the deal";
        case Phase::ownTurn:
            return "on its own turn";
        case Phase::othersTurn:
            return "on the other's turn";
        case Phase::declaration:
            return "at a declaration";
        case Phase::scoreScreen:
            return "on the score screen";
    }
    return "?";
}

constexpr Phase allPhases[] = {Phase::waitingAlone, Phase::waitingForInvitee, Phase::seating,
                               Phase::deal,         Phase::ownTurn,           Phase::othersTurn,
                               Phase::declaration,  Phase::scoreScreen};

bool creatorDrops(Phase phase) {
    return phase == Phase::waitingAlone || phase == Phase::waitingForInvitee;
}

// One phone: its services, its computer player and what it sent and received.
struct Side {
    std::string name;
    std::unique_ptr<sim::ObservedWeb> web;
    std::unique_ptr<sim::ObservedRooms> rooms;
    std::unique_ptr<engine::RandomSource> random;
    std::unique_ptr<opponent::ComputerPlayer> player;
    std::vector<std::string> sent, received;
    std::map<int, sim::RoundSnapshot> rounds;
    bool wasReconnecting = false;
    int returns = 0;                               // times back in its room after a drop
    std::unique_ptr<frontend::GameClient> client;  // last: goes first, while its services live

    engine::Scene* scene() { return client ? client->engine().scene() : nullptr; }
    mainGame* table() { return scene() ? findTable(*scene()) : nullptr; }
    Launcher* launcher() { return scene() ? findLauncher(*scene()) : nullptr; }
    scorePage* page() {
        engine::GameObject* o = scene() ? scene()->find("mainGame/scorePage") : nullptr;
        return o ? o->get<scorePage>() : nullptr;
    }
    bool dealt() { return table() && table()->dealShown(); }
    bool seated() { return launcher() && launcher()->handshakeDone(); }
    int evaluated() { return page() ? page()->evaluationCount() : 0; }
    std::string stored(const char* key) { return client->settings().getText(key); }
};

std::string callText(const std::string& name, const std::vector<std::string>& args) {
    std::string text = name;
    for (const std::string& arg : args) text += "|" + arg;
    return text;
}

class DroppedConnections : public backend::testing::BackendFixture {
  protected:
    bool wantsDictionary() const override { return true; }

    void TearDown() override {
        endMatch();
        BackendFixture::TearDown();
    }

    // Both phones and the room server go; the backend stays for the next match.
    void endMatch() {
        for (Side* side : {&a_, &b_}) side->client.reset();
        a_ = Side{};
        b_ = Side{};
        rooms_.reset();
        owed_ = std::make_shared<roomtest::Owed>();
        declared_ = false;
        invitation_.clear();
        dropPhase_.reset();
        gameTime_ = 0;
    }

    void startRooms(double graceSeconds) {
        rooms::ServerConfig config = roomtest::ServerBackend::testConfig();
        config.reconnectGraceSeconds = graceSeconds;
        rooms_ = std::make_unique<roomtest::ServerBackend>(config);
    }

    void open(Side& side, const char* name, uint64_t seed, engine::WsRoomTiming timing) {
        side.name = name;
        auto ws = std::make_unique<engine::WsRoomService>(
            engine::WsRoomAddress{"127.0.0.1", rooms_->server.port(), "/"}, engine::WsRoomTrust{},
            timing);
        side.rooms = std::make_unique<sim::ObservedRooms>(
            std::make_unique<roomtest::SettledRooms>(std::move(ws), owed_),
            [this, &side](const std::string& n, const std::vector<std::string>& a) {
                side.sent.push_back(callText(n, a));
                if (n == "kuzoClickedReceiver") declared_ = true;
            },
            [&side](const std::string& n, const std::vector<std::string>& a) {
                side.received.push_back(callText(n, a));
            });
        side.web = std::make_unique<sim::ObservedWeb>(std::make_unique<engine::CurlWebClient>());
        frontend::GameClientOptions o;
        o.config.backendBaseUrl = origin_;
        o.config.dictionaryUrl = origin_;
        o.config.apiKey = backend::testing::kTestApiKey;
        o.seed = seed;
        o.web = side.web.get();
        o.rooms = side.rooms.get();
        side.client = std::make_unique<frontend::GameClient>(o);
        engine::SettingsStore& s = side.client->settings();
        s.setText("displayName", name);
        s.setFloat("currentLevel", 3);
        s.setFloat("currentRound", 1);
        for (const char* key : {"gamePlayed", "gameWon", "roundPlayed", "roundWon", "score"})
            s.setText(key, "0");
        s.setText("achievement", "0,0,0,0,0,0,0,0,0,0,");
        if (!invitation_.empty()) s.setText("personalGame", invitation_);
        side.random = std::make_unique<engine::RandomSource>(seed + 1);
        opponent::PlayStyle style = opponent::styleFor(opponent::Strength::strong);
        style.thinkSeconds[0] = style.thinkSeconds[1] = 0.4;
        style.actionSeconds[0] = style.actionSeconds[1] = 0.2;
        style.declaresAnywayOneIn = 6;  // rounds end soon, with false declarations too
        style.declaresAfterTurns = 3;
        side.player = std::make_unique<opponent::ComputerPlayer>(
            *side.random, opponent::sharedWordIndex("/usr/share/wordnet"), style);
        side.client->open("mainGame");
        if (scorePage* page = side.page()) {
            page->hooks.roundEvaluated = [this, &side](const RoundResult& r) { record(side, r); };
        }
    }

    void record(Side& side, const RoundResult& result) {
        sim::RoundSnapshot snap;
        snap.result = result;
        if (mainGame* t = side.table()) {
            snap.turnHolder = t->turnHolder();
            snap.declarer = t->exchange().declarer();
            snap.deck = t->cardDeck;
            std::sort(snap.deck.begin(), snap.deck.end());
            snap.discards = t->discardNumber;
        }
        side.rounds[result.round] = std::move(snap);
    }

    bool reconnecting() const {
        return (a_.rooms && a_.rooms->reconnecting()) || (b_.rooms && b_.rooms->reconnecting());
    }

    // Game time follows the network: a frame waits until nothing is owed (every copy of a
    // call and every dictionary answer is in). While a connection is coming back, the
    // clocks run as the phones' would, at the wall's pace.
    double frame() {
        double dt = 1.0 / 30;
        if (reconnecting()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            dt = std::min(dt, std::chrono::duration<double>(Clock::now() - lastFrame_).count());
        } else {
            settle();
        }
        lastFrame_ = Clock::now();
        for (Side* side : {&a_, &b_}) {
            if (!side->client) continue;
            side->client->engine().frame(dt);
            if (side->rooms->reconnecting()) side->wasReconnecting = true;
            if (side->wasReconnecting && !side->rooms->reconnecting()) {
                side->wasReconnecting = false;
                if (side->rooms->inRoom()) ++side->returns;
            }
        }
        gameTime_ += dt;
        watch();
        for (Side* side : {&a_, &b_}) {
            if (mainGame* t = side->table()) side->player->step(*t, gameTime_);
        }
        return dt;
    }

    void settle() {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        auto busy = [&] {
            for (Side* side : {&a_, &b_})
                if (side->web && side->web->inFlight() > 0) return true;
            return !owed_->nothing() && !reconnecting();
        };
        while (busy() && Clock::now() < deadline) {
            for (Side* side : {&a_, &b_})
                if (side->client) side->client->engine().frame(0);
            watch();
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        // A copy that never comes is a fault of its own; the clock must not wait for it on
        // every frame after.
        if (busy() && !owed_->nothing()) {
            ADD_FAILURE() << "a copy of a call never arrived";
            owed_->copies.clear();
        }
    }

    // Frames until `done` holds; false after `limit` seconds of game time.
    bool runUntil(const std::function<bool()>& done, double limit) {
        for (double t = 0; t < limit;) {
            if (done()) return true;
            t += frame();
        }
        return done();
    }

    // The moment of the phase has come for the side that drops.
    bool reached(Phase phase) {
        switch (phase) {
            case Phase::waitingAlone:
            case Phase::waitingForInvitee:
                return a_.rooms->inRoom() && a_.rooms->playerCount() == 1;
            case Phase::seating:
                return b_.rooms && b_.rooms->inRoom() && !b_.seated();
            case Phase::deal:
                return a_.seated() && b_.seated() && !b_.dealt();
            case Phase::ownTurn:
                return a_.dealt() && b_.dealt() && b_.table()->isLocalTurn() &&
                       b_.table()->turnSecondsLeft() < 20;
            case Phase::othersTurn:
                return a_.dealt() && b_.dealt() && a_.table()->isLocalTurn() &&
                       a_.table()->turnSecondsLeft() < 20;
            case Phase::declaration:
                return declared_;
            case Phase::scoreScreen:
                return b_.evaluated() >= 1;
        }
        return false;
    }

    // After every frame of either phone: the drop comes the moment its phase does.
    void watch() {
        if (!dropPhase_ || !reached(*dropPhase_)) return;
        Phase phase = *dropPhase_;
        dropPhase_.reset();
        dropper_->rooms->dropConnection();
        if (creatorDrops(phase)) open(b_, "Bo", 22, joinerTiming_);
    }

    // Drops the connection of the side whose phase it is and returns it: the creator
    // while it waits alone (the joiner comes looking only then), else the joiner.
    Side& dropAt(Phase phase, engine::WsRoomTiming dropperTiming) {
        dropPhase_ = phase;
        joinerTiming_ = creatorDrops(phase) ? engine::WsRoomTiming{} : dropperTiming;
        dropper_ = creatorDrops(phase) ? &a_ : &b_;
        invitation_ = phase == Phase::waitingForInvitee ? "room77" : "";
        open(a_, "Ada", 11, creatorDrops(phase) ? dropperTiming : engine::WsRoomTiming{});
        if (!creatorDrops(phase)) open(b_, "Bo", 22, joinerTiming_);
        if (!runUntil([&] { return !dropPhase_; }, 600)) ADD_FAILURE() << "the phase never came";
        return *dropper_;
    }

    void expectInStep(const std::string& when) {
        SCOPED_TRACE(when);
        mainGame* x = a_.table();
        mainGame* y = b_.table();
        ASSERT_TRUE(x && y);
        if (!x->dealShown() || !y->dealShown()) return;
        EXPECT_EQ(x->cardDeck.size(), y->cardDeck.size());
        EXPECT_EQ(x->discardNumber, y->discardNumber);
        EXPECT_EQ(x->turnHolder(), y->turnHolder());
        // Both clocks ran through the absence; the turn timer is the same on both phones
        // (up to the few frames a call takes to travel).
        EXPECT_NEAR(x->turnSecondsLeft(), y->turnSecondsLeft(), 0.5);
    }

    // Back within the grace period at `phase`: the match goes on where it was.
    void resumeAt(Phase phase) {
        startRooms(30);
        Side& dropper = dropAt(phase, {});
        ASSERT_TRUE(runUntil([&] { return dropper.returns == 1; }, 60));
        // The first settled moment after the return: the replay is in.
        frame();
        expectInStep("right after the return");
        // Play on until two more rounds are settled on both phones (or the match is over).
        const int target = std::max(a_.evaluated(), b_.evaluated()) + 2;
        auto over = [&](Side& s) { return s.page() && s.page()->matchOver(); };
        ASSERT_TRUE(runUntil(
            [&] {
                return (a_.evaluated() >= target && b_.evaluated() >= target) ||
                       (over(a_) && over(b_));
            },
            900))
            << "rounds settled: " << a_.evaluated() << " and " << b_.evaluated();
        settle();
        for (const auto& [round, x] : a_.rounds) {
            auto y = b_.rounds.find(round);
            if (y == b_.rounds.end()) continue;
            EXPECT_EQ(sim::roundProblems(x, y->second), std::vector<std::string>{})
                << "round " << round;
        }
        EXPECT_EQ(a_.received, b_.received) << "one order of calls, each once, on both";
        EXPECT_EQ(a_.received.size(), a_.sent.size() + b_.sent.size());
        for (Side* side : {&a_, &b_}) {
            EXPECT_FALSE(side->launcher()->noticeShown()) << side->name;
            EXPECT_TRUE(side->rooms->inRoom()) << side->name;
        }
        EXPECT_EQ(dropper.returns, 1);
    }

    // Back only after the grace period at `phase`: the member has left its room. The
    // stayer wins by opponent-left once a match was under way, and otherwise looks for an
    // opponent in a room it can be found in; the dropped phone says why its match ended.
    void returnTooLateAt(Phase phase) {
        startRooms(0.2);
        engine::WsRoomTiming late;
        late.firstRetrySeconds = 1.5;  // well after the server gave the place up
        Side& dropper = dropAt(phase, late);
        Side& stayer = &dropper == &a_ ? b_ : a_;
        const std::string roomBefore = stayer.rooms->inRoom() ? stayer.rooms->roomName() : "";
        auto won = [](Side& s) { return s.page() && s.page()->matchOver(); };
        auto searching = [&] {
            return stayer.rooms->inRoom() && stayer.rooms->playerCount() == 1 &&
                   stayer.rooms->roomName() != roomBefore && !stayer.seated();
        };
        const bool matchBegun = !creatorDrops(phase) && phase != Phase::seating;
        // A joiner whose creator vanished before answering its deal is told so and led
        // back (a wait with an end); it records nothing.
        auto toldNoAnswer = [&] { return !matchBegun && stayer.launcher()->noticeShown(); };
        ASSERT_TRUE(runUntil(
            [&] {
                return dropper.launcher()->noticeShown() &&
                       (won(stayer) || searching() || toldNoAnswer());
            },
            120))
            << "notice " << dropper.launcher()->noticeShown() << ", stayer won " << won(stayer);
        if (matchBegun) {
            EXPECT_TRUE(won(stayer)) << "the stayer wins by opponent-left";
            EXPECT_FALSE(stayer.launcher()->noticeShown()) << "nothing went wrong for the stayer";
        }
        if (won(stayer)) EXPECT_EQ(stayer.stored("gameWon"), "1");
        EXPECT_EQ(stayer.stored("gamePlayed") == "0", !won(stayer)) << "a loss for the stayer";
        EXPECT_EQ(dropper.stored("gameWon"), "0");
    }

    std::unique_ptr<roomtest::ServerBackend> rooms_;
    std::shared_ptr<roomtest::Owed> owed_ = std::make_shared<roomtest::Owed>();
    Side a_, b_;
    bool declared_ = false;
    std::optional<Phase> dropPhase_;
    std::string invitation_;  // the room both phones were invited to; empty: matchmaking
    Side* dropper_ = &b_;
    engine::WsRoomTiming joinerTiming_;
    double gameTime_ = 0;
    Clock::time_point lastFrame_ = Clock::now();
};

TEST_F(DroppedConnections, BackWithinTheGracePeriodTheMatchGoesOnWhereItWas) {
    for (Phase phase : allPhases) {
        SCOPED_TRACE(nameOf(phase));
        resumeAt(phase);
        endMatch();
    }
}

TEST_F(DroppedConnections, BackAfterTheGracePeriodTheMemberHasLeftAndTheStayerIsNotPunished) {
    for (Phase phase : allPhases) {
        SCOPED_TRACE(nameOf(phase));
        returnTooLateAt(phase);
        endMatch();
    }
}

}  // namespace
}  // namespace card::kuzo::quelmar::testing

// Two complete game clients (in-memory settings, seeded random sources, the real Launcher,
// mainGame and scorePage) seated in one room of an in-process hub, each with its own web
// client to a real kuzo-backend with WordNet on a free 127.0.0.1 port. The clock is
// advanced by the test; while a dictionary answer is out, frames carry no time, so a round
// is evaluated at the same moment of the game on both clients.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "frontend/game_client.h"
#include "match/launcher.h"
#include "match/main_game_scene.h"
#include "platform/room_hub.h"
#include "platform/scene.h"
#include "scoring/score_page.h"
#include "sim/observed_services.h"
#include "table/main_game.h"
#include "tests/services/backend/backend_fixture.h"

namespace card::kuzo::quelmar::testing {

class RoundTables : public backend::testing::BackendFixture {
  protected:
    bool wantsDictionary() const override { return true; }

    // The dictionary address each client uses; a test may point it at a dead port.
    virtual std::string dictionaryOrigin() const { return origin_; }
    // The round count the clients hold when the game scene opens.
    virtual float storedRound() const { return 1; }

    void SetUp() override {
        BackendFixture::SetUp();
        a_ = makeClient(webA_, roomsA_, 11, "Ada");
        b_ = makeClient(webB_, roomsB_, 22, "Bo");
    }
    void TearDown() override {
        a_.reset();
        b_.reset();
        BackendFixture::TearDown();
    }

    std::unique_ptr<frontend::GameClient> makeClient(std::unique_ptr<sim::ObservedWeb>& web,
                                                     std::unique_ptr<engine::HubRoomService>& rooms,
                                                     uint64_t seed, const char* name) {
        web = std::make_unique<sim::ObservedWeb>(std::make_unique<engine::CurlWebClient>());
        rooms = std::make_unique<engine::HubRoomService>(hub_);
        frontend::GameClientOptions o;
        o.config.backendBaseUrl = origin_;
        o.config.dictionaryUrl = dictionaryOrigin();
        o.config.apiKey = backend::testing::kTestApiKey;
        o.seed = seed;
        o.web = web.get();
        o.rooms = rooms.get();
        auto client = std::make_unique<frontend::GameClient>(o);
        engine::SettingsStore& s = client->settings();
        s.setText("displayName", name);
        s.setFloat("currentLevel", 3);
        s.setFloat("currentRound", storedRound());
        for (const char* key : {"gamePlayed", "gameWon", "roundPlayed", "roundWon", "score"})
            s.setText(key, "0");
        s.setText("achievement", "0,0,0,0,0,0,0,0,0,0,");
        client->open("mainGame");
        return client;
    }

    mainGame& tableA() { return *findTable(*a_->engine().scene()); }
    mainGame& tableB() { return *findTable(*b_->engine().scene()); }
    Launcher& launcherA() { return *findLauncher(*a_->engine().scene()); }
    Launcher& launcherB() { return *findLauncher(*b_->engine().scene()); }
    static scorePage& pageOf(frontend::GameClient& c) {
        return *c.engine().scene()->find("mainGame/scorePage")->get<scorePage>();
    }
    scorePage& pageA() { return pageOf(*a_); }
    scorePage& pageB() { return pageOf(*b_); }
    float pointsA() { return a_->settings().getFloat("points"); }
    float pointsB() { return b_->settings().getFloat("points"); }

    // Frames of 1/30 s on both clients; a frame waits (bounded) for web answers first.
    void step(double seconds = 1.0 / 30) {
        const double dt = 1.0 / 30;
        for (double done = 0; done + 1e-9 < seconds; done += dt) {
            settleWeb();
            a_->engine().frame(dt);
            b_->engine().frame(dt);
        }
        settleWeb();
    }
    void settleWeb() {
        auto start = std::chrono::steady_clock::now();
        while ((webA_->inFlight() > 0 || webB_->inFlight() > 0) &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
            a_->engine().frame(0);
            b_->engine().frame(0);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
    // Steps until `done` holds; false after `limit` seconds of game time.
    bool stepUntil(const std::function<bool()>& done, double limit = 120) {
        for (double t = 0; t < limit; t += 1.0 / 30) {
            if (done()) return true;
            step();
        }
        return done();
    }

    // A creates the room (player1), B joins (player2); both show the deal and its faces.
    void seatAndDeal() {
        launcherA().joinMatchRoom("round");
        step(0.1);
        launcherB().joinMatchRoom("round");
        ASSERT_TRUE(stepUntil([&] { return tableA().canSurrender() && tableB().canSurrender(); }));
    }
    mainGame& holder() { return tableA().isLocalTurn() ? tableA() : tableB(); }
    mainGame& waiter() { return tableA().isLocalTurn() ? tableB() : tableA(); }
    bool bothEvaluated(int count) {
        return pageA().evaluationCount() >= count && pageB().evaluationCount() >= count;
    }

    std::shared_ptr<engine::RoomHub> hub_ = std::make_shared<engine::RoomHub>();
    std::unique_ptr<sim::ObservedWeb> webA_, webB_;
    std::unique_ptr<engine::HubRoomService> roomsA_, roomsB_;
    std::unique_ptr<frontend::GameClient> a_, b_;
};

}  // namespace card::kuzo::quelmar::testing

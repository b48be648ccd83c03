// Complete headless game clients (in-memory settings, seeded random sources) that open the
// "mainGame" scene and find each other by matchmaking, through the in-process hub or a
// real kuzo-rooms server on a free loopback port. The clock is advanced by the test; with
// the server, a frame first waits until the network owes the clients nothing.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "frontend/game_client.h"
#include "match/launcher.h"
#include "match/main_game_scene.h"
#include "match/match_screen.h"
#include "match/room_connection.h"
#include "platform/components.h"
#include "platform/settings_store.h"
#include "platform/web_client.h"
#include "room_test_clients.h"
#include "table/main_game.h"

namespace card::kuzo::quelmar {

struct Player {
    std::unique_ptr<engine::RoomService> rooms;
    std::unique_ptr<frontend::GameClient> client;
    std::vector<std::string> infos;  // every status text, in order

    engine::SettingsStore& settings() { return client->settings(); }
    engine::Scene& scene() { return *client->engine().scene(); }
    bool inGame() { return client->engine().sceneName() == "mainGame"; }
    mainGame& table() { return *findTable(scene()); }
    Launcher& launcher() { return *findLauncher(scene()); }
    matchScreen& screen() { return *scene().find("matchScreen")->get<matchScreen>(); }
    std::string text(const std::string& path) {
        engine::GameObject* o = scene().find(path);
        return o ? o->get<engine::TextLabel>()->text : "(missing " + path + ")";
    }
    bool shown(const std::string& path) {
        engine::GameObject* o = scene().find(path);
        return o && o->activeInHierarchy();
    }
};

struct PlayerSetup {
    std::string name;  // stored "displayName"; empty: none
    float level = 3;
    std::string version = "1";
    std::string personalGame;  // empty: none
    bool fromLink = false;     // "fromDynamic" = "true"
    std::string picUrl;        // a signed-in player's picture; empty: a guest
};

// A pass-through web client that counts the requests still out.
class CountedWeb : public engine::WebClient {
  public:
    explicit CountedWeb(engine::WebClient& inner) : inner_(inner) {}
    void post(std::string url, engine::WebHeaders headers, std::string formBody,
              engine::WebDone done) override {
        inner_.post(std::move(url), std::move(headers), std::move(formBody), counted(done));
    }
    void download(std::string url, engine::WebDone done) override {
        inner_.download(std::move(url), counted(done));
    }
    void poll() override { inner_.poll(); }
    int inFlight() const { return *inFlight_; }

  private:
    engine::WebDone counted(engine::WebDone done) {
        ++*inFlight_;
        return [count = inFlight_, done = std::move(done)](engine::WebResponse response) {
            --*count;
            done(std::move(response));
        };
    }
    engine::WebClient& inner_;
    // Shared with the completions, which may outlive the counter's owner.
    std::shared_ptr<int> inFlight_ = std::make_shared<int>(0);
};

class MatchClients : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        if (GetParam() == "hub")
            backend_ = std::make_unique<roomtest::HubBackend>();
        else
            backend_ = std::make_unique<roomtest::ServerBackend>();
    }
    void TearDown() override {
        // The clients first: their scenes talk to the room services while they close.
        for (auto& p : players_) p->client.reset();
        players_.clear();
    }

    bool networked() const { return backend_->networked(); }
    roomtest::HubBackend& hub() { return static_cast<roomtest::HubBackend&>(*backend_); }

    std::unique_ptr<engine::RoomService> makeRooms() {
        if (!networked()) return backend_->makeService();
        // The program's own way to reach the service: the configured address.
        engine::ClientConfig config;
        auto& server = static_cast<roomtest::ServerBackend&>(*backend_).server;
        config.roomsUrl = "ws://127.0.0.1:" + std::to_string(server.port());
        return std::make_unique<roomtest::SettledRooms>(makeRoomService(config), owed_);
    }

    // A client that opens "mainGame"; its match screen starts matchmaking on its first frame.
    Player& join(const PlayerSetup& setup) {
        auto p = std::make_unique<Player>();
        p->rooms = makeRooms();
        frontend::GameClientOptions options;
        options.seed = 40 + players_.size();
        options.rooms = p->rooms.get();
        options.web = web_.get();
        options.config.gameVersion = setup.version;
        p->client = std::make_unique<frontend::GameClient>(options);
        auto& s = p->settings();
        if (!setup.name.empty()) s.setText("displayName", setup.name);
        s.setFloat("currentLevel", setup.level);
        if (!setup.personalGame.empty()) s.setText("personalGame", setup.personalGame);
        if (setup.fromLink) s.setText("fromDynamic", "true");
        if (!setup.picUrl.empty()) {
            s.setText("fb_id", "1234");
            s.setText("picUrl", setup.picUrl);
        }
        p->client->open("mainGame");
        Player* self = p.get();
        auto& hooks = p->launcher().matchScreen;
        hooks.setInfoText = [self, show = hooks.setInfoText](const std::string& text) {
            self->infos.push_back(text);
            show(text);
        };
        players_.push_back(std::move(p));
        return *players_.back();
    }

    void frame() {
        settle();
        for (auto& p : players_)
            if (p->client) p->client->engine().frame(1.0 / 60);
    }
    // Over a real server or web client the clock stands still until the network owes the
    // clients nothing: every answer and every copy of a call is in, every download done
    // (bounded, should one never come).
    void settle() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!(owed_->nothing() && (!web_ || web_->inFlight() == 0)) &&
               std::chrono::steady_clock::now() < deadline) {
            for (auto& p : players_)
                if (p->client) p->client->engine().frame(0);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
    void run(double seconds) {
        for (double done = 0; done + 1e-9 < seconds; done += 1.0 / 60) frame();
    }
    // Frames until `done` holds, at most `seconds` of game time (and 10 s of real time).
    bool runUntil(const std::function<bool()>& done, double seconds = 5) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (double t = 0; t < seconds; t += 1.0 / 60) {
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            frame();
        }
        return done();
    }
    bool inRoom(Player& p, int count) {
        return p.rooms->inRoom() && p.rooms->playerCount() == count;
    }

    // The web client handed to every client that joins; frames wait for its requests.
    void useWeb(engine::WebClient& web) { web_ = std::make_unique<CountedWeb>(web); }

    std::unique_ptr<CountedWeb> web_;
    std::shared_ptr<roomtest::Owed> owed_ = std::make_shared<roomtest::Owed>();
    std::unique_ptr<roomtest::Backend> backend_;
    std::vector<std::unique_ptr<Player>> players_;
};

inline std::string backendName(const ::testing::TestParamInfo<std::string>& info) {
    return info.param;
}

}  // namespace card::kuzo::quelmar

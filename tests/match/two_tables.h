// Two complete clients (in-memory settings, seeded random sources) seated in one room of
// an in-process hub, with the clock advanced by the test.
#pragma once

#include <algorithm>
#include <memory>

#include "frontend/game_client.h"
#include "match/launcher.h"
#include "match/main_game_scene.h"
#include "platform/room_hub.h"
#include "table/main_game.h"

namespace card::kuzo::quelmar {

struct TwoTables {
    std::shared_ptr<engine::RoomHub> hub = std::make_shared<engine::RoomHub>();
    engine::HubRoomService roomsA{hub}, roomsB{hub};
    std::unique_ptr<frontend::GameClient> a, b;

    explicit TwoTables(uint64_t seed = 1) {
        a = makeClient(roomsA, seed, "Ada");
        b = makeClient(roomsB, seed + 100, "Bo");
    }
    ~TwoTables() {
        a.reset();
        b.reset();
    }
    static std::unique_ptr<frontend::GameClient> makeClient(engine::RoomService& rooms,
                                                            uint64_t seed, const char* name) {
        frontend::GameClientOptions options;
        options.seed = seed;
        options.rooms = &rooms;
        auto client = std::make_unique<frontend::GameClient>(options);
        client->settings().setText("displayName", name);
        client->settings().setFloat("currentLevel", 3);
        client->open("mainGame");
        return client;
    }
    mainGame& tableA() { return *findTable(*a->engine().scene()); }
    mainGame& tableB() { return *findTable(*b->engine().scene()); }
    Launcher& launcherA() { return *findLauncher(*a->engine().scene()); }
    Launcher& launcherB() { return *findLauncher(*b->engine().scene()); }

    // Both clients run frame by frame, side by side.
    void step(double seconds = 1.0 / 30) {
        const double dt = 1.0 / 60;
        for (double done = 0; done + 1e-9 < seconds; done += dt) {
            a->engine().frame(dt);
            b->engine().frame(dt);
        }
    }
    // A creates the room (player1), B joins (player2) and deals; both show the deal.
    // Both are seated before their first frame, so that neither starts matchmaking; A's
    // frames run first, so A makes the room.
    void seat() {
        launcherA().joinMatchRoom("t");
        launcherB().joinMatchRoom("t");
        step(0.3);
    }
    void seatAndDeal() {
        seat();
        step(3.5);
    }
    mainGame& holder() { return tableA().isLocalTurn() ? tableA() : tableB(); }
};

inline CodeList sorted(CodeList codes) {
    std::sort(codes.begin(), codes.end());
    return codes;
}

}  // namespace card::kuzo::quelmar

// The table's frame cost during the deal animation (18 cards flying, the turn-over
// tweens) and the cost of one whole turn (draw, group, drop) applied on one table and
// mirrored on the other through the hub. Targets: a frame under 50 us, a turn under
// 200 us of CPU.
#include <benchmark/benchmark.h>

#include <memory>

#include "frontend/game_client.h"
#include "match/launcher.h"
#include "match/main_game_scene.h"
#include "match/move_policy.h"
#include "platform/log.h"
#include "platform/room_hub.h"
#include "table/main_game.h"

using namespace card::kuzo::quelmar;

namespace {

struct Pair {
    std::shared_ptr<engine::RoomHub> hub = std::make_shared<engine::RoomHub>();
    engine::HubRoomService roomsA{hub}, roomsB{hub};
    std::unique_ptr<frontend::GameClient> a, b;
    Pair() {
        a = make(roomsA, 1);
        b = make(roomsB, 2);
        findLauncher(*a->engine().scene())->joinMatchRoom("bench");
        findLauncher(*b->engine().scene())->joinMatchRoom("bench");
        step(0.2);
    }
    ~Pair() {
        a.reset();
        b.reset();
    }
    static std::unique_ptr<frontend::GameClient> make(engine::RoomService& rooms, uint64_t seed) {
        frontend::GameClientOptions options;
        options.seed = seed;
        options.rooms = &rooms;
        auto client = std::make_unique<frontend::GameClient>(options);
        client->open("mainGame");
        return client;
    }
    void step(double seconds) {
        for (double t = 0; t < seconds; t += 1.0 / 60) {
            a->engine().frame(1.0 / 60);
            b->engine().frame(1.0 / 60);
        }
    }
    mainGame& tableA() { return *findTable(*a->engine().scene()); }
    mainGame& tableB() { return *findTable(*b->engine().scene()); }
};

void quiet() {
    engine::setLogSink([](engine::LogLevel, std::string_view) {});
}

// One frame of a table while its deal is being shown (the first 1.6 s: cards flying in);
// a fresh pair is dealt, untimed, whenever the animation has run its course.
void BM_DealAnimationFrame(benchmark::State& state) {
    quiet();
    std::unique_ptr<Pair> pair;
    int frame = 0;
    for (auto _ : state) {
        if (frame % 96 == 0) {
            state.PauseTiming();
            if (pair && pair->tableA().playerCardNum != 9) state.SkipWithError("no deal shown");
            pair = std::make_unique<Pair>();
            state.ResumeTiming();
        }
        pair->a->engine().frame(1.0 / 60);
        ++frame;
    }
}
BENCHMARK(BM_DealAnimationFrame)->Unit(benchmark::kMicrosecond)->Iterations(960);

// One turn: the holder draws, groups three cards and drops one; both tables then run
// the frame that delivers the calls.
void BM_SimulatedTurn(benchmark::State& state) {
    quiet();
    Pair pair;
    pair.step(3.5);
    for (auto _ : state) {
        mainGame& holder = pair.tableA().isLocalTurn() ? pair.tableA() : pair.tableB();
        if (holder.cardDeck.size() < 2) {
            state.SkipWithError("deck ran out");
            break;
        }
        MovePolicy::apply(holder, {MoveKind::drawFromDeck, {}});
        MovePolicy::apply(holder, {MoveKind::groupCards, {1, 4, 7}});
        MovePolicy::apply(holder, {MoveKind::dropCard, {9}});
        pair.a->engine().frame(1.0 / 60);
        pair.b->engine().frame(1.0 / 60);
    }
}
BENCHMARK(BM_SimulatedTurn)->Unit(benchmark::kMicrosecond)->Iterations(40);

}  // namespace

BENCHMARK_MAIN();

// Figures of the front door against a real kuzo-backend on loopback:
//   start-up of a signed-in player to a level screen that takes input and has been drawn
//     (the fixed pause before the next screen set to 0; it is a rule, not a cost);
//   the leaderboard with N players stored: from showing the panel to its rows drawn.
// Usage: bench_front_door [players=1000000] [workdir=/tmp]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "account/leaderboard.h"
#include "account/start_up.h"
#include "frontend/game_client.h"
#include "platform/log.h"
#include "platform/render.h"
#include "platform/web_client_curl.h"
#include "services/backend/api.h"
#include "services/backend/http_server.h"
#include "services/backend/sqlite_store.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kKey = "0a1b2c-3d4e5f-6a7b8c-9d0e1f-2a3b4c";

double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Frames at the wall clock's pace until `done`; false after 20 s.
template <typename Done>
bool runUntil(engine::Engine& engine, Done done) {
    auto start = Clock::now(), last = start;
    while (!done()) {
        if (millisSince(start) > 20000) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        auto now = Clock::now();
        engine.frame(std::chrono::duration<double>(now - last).count());
        last = now;
    }
    return true;
}

struct Figures {
    std::vector<double> ms;
    void print(const char* what) {
        std::sort(ms.begin(), ms.end());
        std::printf("%-58s median %7.2f ms  max %7.2f ms  (%zu runs)\n", what, ms[ms.size() / 2],
                    ms.back(), ms.size());
    }
};

}  // namespace

int main(int argc, char** argv) {
    const size_t players = argc > 1 ? std::stoul(argv[1]) : 1000000;
    const std::filesystem::path work = std::filesystem::path(argc > 2 ? argv[2] : "/tmp") /
                                       ("kuzo-front-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(work);
    engine::setLogLevel(engine::LogLevel::warn);

    backend::SqliteStore store((work / "players.sqlite").string());
    {
        // Scores drawn from a small range, so that most players share theirs with others.
        std::mt19937_64 random(1);
        std::vector<backend::Player> all;
        all.reserve(players);
        for (size_t i = 0; i < players; ++i)
            all.push_back({"g:" + std::to_string(i), "Player " + std::to_string(i),
                           double(random() % 5000), std::nullopt});
        auto start = Clock::now();
        store.insertPlayers(all);
        std::printf("%zu players stored in %.1f s\n", players, millisSince(start) / 1000);
    }
    backend::Api api(store, nullptr, kKey, 100);
    backend::HttpServer server({"127.0.0.1", 0, 2, {}, {}},
                               [&api](const backend::ApiRequest& r) { return api.handle(r); });
    server.start();
    const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
    auto renderer = engine::Renderer::createOffscreen(1280, 720);
    if (!renderer) return 1;

    Figures startUp, board;
    for (int run = 0; run < 7; ++run) {
        engine::CurlWebClient web;
        auto start = Clock::now();
        frontend::GameClientOptions options;
        options.config.backendBaseUrl = origin;
        options.config.apiKey = kKey;
        options.web = &web;
        frontend::GameClient client(options);
        client.settings().setText("fb_id", "g:" + std::to_string(players / 2));
        client.settings().setText("displayName", "Bench");
        client.open("splashScreen");
        if (auto* splash = client.engine().scene()->findDeep("splashScreen")->get<splashScreen>())
            splash->pauseSeconds = 0;
        engine::Engine& e = client.engine();
        if (!runUntil(e, [&] { return e.sceneName() == "levelSelectPage"; })) return 1;
        e.frame(0);  // the level screen's controllers start and take input from here
        renderer->draw(e.scene()->root(), e.input().camera);
        startUp.ms.push_back(millisSince(start));

        // The leaderboard over the level screen, shown and filled and drawn.
        start = Clock::now();
        client.open("levelSelectPage/leaderboard");
        auto* panel = e.scene()->findDeep("leaderboard")->get<leaderboard>();
        if (!runUntil(e, [&] { return panel->rowCount() > 0; })) return 1;
        e.frame(0);
        renderer->draw(e.scene()->root(), e.input().camera);
        board.ms.push_back(millisSince(start));
        std::printf("run %d: start-up %.2f ms, leaderboard %.2f ms\n", run, startUp.ms.back(),
                    board.ms.back());
    }
    startUp.print("start-up to a drawn, interactive level screen");
    std::printf("(%zu players)\n", players);
    board.print("leaderboard shown to its rows drawn");
    std::filesystem::remove_all(work);
    return 0;
}

// Takes the front door's pictures for docs/screenshots: every scene and panel, headless,
// with a signed-in player and a real kuzo-backend in the process holding a few players.
// Usage: front_door_screenshots OUTPUT_DIR
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "account/leaderboard.h"
#include "frontend/game_client.h"
#include "frontend/local_play.h"
#include "platform/components.h"
#include "platform/log.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "platform/web_client_curl.h"
#include "services/backend/api.h"
#include "services/backend/http_server.h"
#include "services/backend/short_links.h"
#include "services/backend/sqlite_store.h"

namespace {

// Fills a temporary store with ten players, serves it over HTTP from this process and photographs
// one screen after another with an offscreen renderer. Each picture gets a new GameClient from
// fresh(), which opens a scene or panel and is handed to shoot() to run frames and save the last
// one. All clients share one web client and one key, which the Api must be given too. The server
// may start only once the Api exists, because its handler reaches it through a pointer that is
// empty until then.
constexpr const char* kKey = "screenshot-key";

// Runs `seconds` of scene time in steps of 1/60 s, then draws once. Real time is counted apart, at
// 2 ms or more a frame: 0.8 gives 48 frames and at least 96 ms for requests to be answered. A shot
// that waits for the backend therefore needs enough frames, not just enough animation time.
void shoot(frontend::GameClient& client, engine::Renderer& renderer,
           const std::filesystem::path& file, double seconds) {
    // Real time passes, so that the backend's answers arrive.
    auto& e = client.engine();
    for (int i = 0; i < int(seconds * 60); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        e.frame(1.0 / 60);
    }
    renderer.draw(e.scene()->root(), e.input().camera);
    if (!renderer.savePng(file.string())) std::fprintf(stderr, "cannot write %s\n", file.c_str());
    std::printf("%s\n", file.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: front_door_screenshots OUTPUT_DIR\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);
    // The process id keeps the folders of two simultaneous runs apart.
    const auto work =
        std::filesystem::temp_directory_path() / ("kuzo-shots-" + std::to_string(::getpid()));
    std::filesystem::create_directories(work);
    engine::setLogLevel(engine::LogLevel::warn);

    backend::SqliteStore store((work / "players.sqlite").string());
    const char* names[] = {"Mira", "Tomas", "Ann",  "Jun",   "Lea",
                           "Omar", "Ines",  "Piet", "Sofia", "Kai"};
    // Second and third place tie at 1520, so the leaderboard picture includes a shared score.
    // Ann's 1520 is also the "score" put in the client's settings below; change both together.
    const double scores[] = {1840, 1520, 1520, 1210, 990, 870, 640, 420, 300, 120};
    std::vector<backend::Player> players;
    // The id is "g:" plus the name, so the signed-in client's "g:Ann" matches a stored player.
    for (int i = 0; i < 10; ++i)
        players.push_back({"g:" + std::string(names[i]), names[i], scores[i], std::nullopt});
    store.insertPlayers(players);
    // The server knows its port before the short links need it as their address.
    std::unique_ptr<backend::Api> api;
    // Port 0 lets the system choose a free port. The handler captures the pointer `api` by
    // reference, not its present empty value, so it sees the object assigned further down.
    backend::HttpServer server({"127.0.0.1", 0, 2, {}, {}, {}},
                               [&api](const backend::ApiRequest& r) { return api->handle(r); });
    const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
    backend::ShortLinks links(store, {origin, "https://kuzo.example/?invite/"});
    api =
        std::make_unique<backend::Api>(store, nullptr, kKey, 100, backend::AccountAccess{}, &links);
    server.start();

    auto renderer = engine::Renderer::createOffscreen(1280, 720);
    if (!renderer) return 1;
    engine::CurlWebClient web;
    frontend::GameClientOptions options;
    options.config.backendBaseUrl = origin;
    options.config.apiKey = kKey;
    options.web = &web;
    options.seed = 7;

    frontend::LocalPlay computer{[] {}};
    // A new client for each picture, so that no open panel or running animation carries over from
    // the one before. The settings are written before the caller opens a scene, so they are there
    // when its controllers start.
    auto fresh = [&](bool signedIn) {
        auto client = std::make_unique<frontend::GameClient>(options);
        // As the program offers it: the computer opponent's control on the level screen.
        client->engine().provide<frontend::LocalPlay>(&computer);
        auto& s = client->settings();
        // The first element names std::pair so that the list's type can be deduced; the others are
        // plain braces converted to it. Signed-out clients get these figures as well.
        for (auto [key, value] : {std::pair{"achievement", "2,1,3,0,0,0,0,1520,1520,1520"},
                                  {"gold", "3"},
                                  {"silver", "1"},
                                  {"bronze", "4"},
                                  {"gamePlayed", "12"},
                                  {"gameWon", "7"},
                                  {"roundPlayed", "58"},
                                  {"roundWon", "31"},
                                  {"score", "1520"}})
            s.setText(key, value);
        if (signedIn) {
            s.setText("fb_id", "g:Ann");
            s.setText("displayName", "Ann");
        }
        return client;
    };

    struct Shot {
        const char* scene;
        bool signedIn;
        const char* file;
        // Scene time to run before the picture, not wall-clock time; see shoot().
        double seconds;
    };
    const Shot shots[] = {
        {"splashScreen", false, "splashScreen.png", 0.4},
        {"homePage", false, "homePage.png", 0.2},
        {"homePage/menu", false, "menu.png", 0.2},
        {"homePage/loginPop", false, "loginPop.png", 0.2},
        {"loginPage", false, "loginPage.png", 0.3},
        {"levelSelectPage", true, "levelSelectPage.png", 0.4},
        {"levelSelectPage/leaderboard", true, "leaderboard.png", 0.6},
        {"levelSelectPage/profile", true, "profile.png", 0.8},
        {"levelSelectPage/achievements", true, "achievements.png", 0.2},
    };
    for (const Shot& shot : shots) {
        auto client = fresh(shot.signedIn);
        client->open(shot.scene);
        shoot(*client, *renderer, out / shot.file, shot.seconds);
    }
    {
        // The invitation: the share dialog with the backend's short link.
        auto client = fresh(true);
        client->open("levelSelectPage");
        // One frame first, so that the level screen's controllers have started before the button
        // is clicked.
        client->engine().frame(1.0 / 60);
        if (auto* invite = client->engine().scene()->find("levelSelectPage/inviteBtn"))
            if (auto* button = invite->get<engine::Button>()) button->click();
        // The 0.6 s give 36 frames, at least 72 ms of real time, for the link to come back from
        // the backend and the dialog to show it.
        shoot(*client, *renderer, out / "share.png", 0.6);
    }
    std::filesystem::remove_all(work);
    return 0;
}

// A two-player client process for the match record tests: two complete game clients with
// their settings on disk (one data directory each), seated in one room of an in-process
// hub, against the kuzo-backend at the given address. It plays one round to the match's
// end the way the test names, then either lets the uploads finish and exits 0, or kills
// itself with SIGKILL in the frame the match ended (before any answer can come back).
//
// usage: match_records_client ORIGIN API_KEY DIR_A DIR_B ID_A ID_B TOKEN_A TOKEN_B ENDING wait|kill
//   TOKEN: the player's session token at the backend
//   ENDING: declaration (the turn holder declares without a life and loses the match),
//           surrender (the other player surrenders and loses it),
//           left (B's connection drops; A wins as the stayer),
//           rematch (a declaration ends the match, both ask for a rematch, and the
//           rematch ends the same way)
#include <signal.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "account/upload_queue.h"
#include "frontend/game_client.h"
#include "match/launcher.h"
#include "match/main_game_scene.h"
#include "platform/credentials.h"
#include "platform/room_hub.h"
#include "platform/scene.h"
#include "platform/web_client_curl.h"
#include "scoring/score_page.h"
#include "scoring/winner_pop.h"
#include "sim/observed_services.h"
#include "table/main_game.h"

using namespace card::kuzo::quelmar;

namespace {

struct Seat {
    std::unique_ptr<sim::ObservedWeb> web;
    std::unique_ptr<engine::HubRoomService> rooms;
    std::unique_ptr<frontend::GameClient> client;
    mainGame& table() { return *findTable(*client->engine().scene()); }
    Launcher& launcher() { return *findLauncher(*client->engine().scene()); }
    scorePage& page() {
        return *client->engine().scene()->find("mainGame/scorePage")->get<scorePage>();
    }
    winnerPop& popup() {
        return *client->engine().scene()->find("mainGame/scorePage/winnerPop")->get<winnerPop>();
    }
};

void seat(Seat& s, std::shared_ptr<engine::RoomHub> hub, const std::string& origin,
          const std::string& key, const std::string& dir, const std::string& id,
          const std::string& token) {
    s.web = std::make_unique<sim::ObservedWeb>(std::make_unique<engine::CurlWebClient>());
    s.rooms = std::make_unique<engine::HubRoomService>(hub);
    frontend::GameClientOptions o;
    o.config.backendBaseUrl = origin;
    o.config.dictionaryUrl = origin;
    o.config.apiKey = key;
    o.dataDir = dir;
    o.seed = id.size() * 7 + 3;
    o.web = s.web.get();
    o.rooms = s.rooms.get();
    s.client = std::make_unique<frontend::GameClient>(o);
    s.client->credentials().set(engine::Credentials::sessionTokenKey, token);
    engine::SettingsStore& st = s.client->settings();
    st.setText("fb_id", id);
    st.setText("displayName", id);
    st.setFloat("currentLevel", 3);
    for (const char* k :
         {"gamePlayed", "gameWon", "roundPlayed", "roundWon", "score", "gold", "silver", "bronze"})
        st.setText(k, "0");
    st.setText("achievement", "0,0,0,0,0,0,0,0,0,0,");
    s.client->open("mainGame");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 11) {
        std::cerr << "usage: match_records_client ORIGIN KEY DIR_A DIR_B ID_A ID_B TOKEN_A TOKEN_B "
                     "ENDING wait|kill\n";
        return 2;
    }
    const std::string origin = argv[1], key = argv[2], ending = argv[9];
    const bool kill = std::string(argv[10]) == "kill";
    auto hub = std::make_shared<engine::RoomHub>();
    Seat a, b;
    seat(a, hub, origin, key, argv[3], argv[5], argv[7]);
    seat(b, hub, origin, key, argv[4], argv[6], argv[8]);

    auto frame = [&] {
        a.client->engine().frame(1.0 / 30);
        b.client->engine().frame(1.0 / 30);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    };
    auto until = [&](const std::function<bool()>& done, int frames) {
        for (int i = 0; i < frames && !done(); ++i) frame();
        return done();
    };
    a.launcher().joinMatchRoom("records");
    frame();
    b.launcher().joinMatchRoom("records");
    if (!until([&] { return a.table().canSurrender() && b.table().canSurrender(); }, 3000)) {
        std::cerr << "the match did not start\n";
        return 1;
    }

    auto declareToTheEnd = [&] {
        Seat& holder = a.table().isLocalTurn() ? a : b;
        Seat& waiter = &holder == &a ? b : a;
        holder.client->settings().setFloat("points", 30);
        waiter.client->settings().setFloat("points", 172);
        holder.table().pullFromDeck();
        holder.table().declareKuzo();
    };
    Seat& holder = a.table().isLocalTurn() ? a : b;
    Seat& waiter = &holder == &a ? b : a;
    std::function<bool()> over;
    if (ending == "rematch") {
        declareToTheEnd();
        if (!until([&] { return a.page().matchOver() && b.page().matchOver(); }, 3000)) {
            std::cerr << "the first match did not end\n";
            return 1;
        }
        a.popup().rematchClicked();
        b.popup().rematchClicked();
        if (!until(
                [&] {
                    return a.launcher().isRematch() && b.launcher().isRematch() &&
                           a.table().canSurrender() && b.table().canSurrender();
                },
                3000)) {
            std::cerr << "the rematch did not start\n";
            return 1;
        }
        declareToTheEnd();
        over = [&] { return a.page().matchOver() && b.page().matchOver(); };
    } else if (ending == "declaration") {
        holder.client->settings().setFloat("points", 30);
        waiter.client->settings().setFloat("points", 172);
        holder.table().pullFromDeck();
        holder.table().declareKuzo();
        over = [&] { return a.page().matchOver() && b.page().matchOver(); };
    } else if (ending == "surrender") {
        waiter.client->settings().setFloat("points", 15);
        holder.client->settings().setFloat("points", 187);
        waiter.table().surrenderGame();
        over = [&] { return a.page().matchOver() && b.page().matchOver(); };
    } else if (ending == "left") {
        b.rooms->disconnect();
        over = [&] { return a.page().matchOver(); };
    } else {
        std::cerr << "unknown ending " << ending << "\n";
        return 2;
    }
    // The match's end is in the stores as soon as a screen decides it: the kill comes in
    // that very frame, before any upload could have been answered.
    for (int i = 0; i < 6000 && !over(); ++i) {
        frame();
        if (kill && over()) raise(SIGKILL);
    }
    if (!over()) {
        std::cerr << "the match did not end\n";
        return 1;
    }
    if (kill) raise(SIGKILL);
    if (!until(
            [&] {
                return a.client->uploads().waiting() == 0 && b.client->uploads().waiting() == 0;
            },
            6000)) {
        std::cerr << "the uploads did not finish\n";
        return 1;
    }
    return 0;
}

// Takes the table's pictures for docs/screenshots (a tool, run by hand): the turn cue, its
// warning and a time-out's line, the two questions asked before losing something, the
// round results with their reasons, the match's end for the winner and the loser with its
// rematch window, and the unreachable game server.
// Two headless clients meet in an in-process room; no dictionary answers, so the rounds
// shown are the ones words do not decide, and one that shows the dictionary's absence.
// Usage: table_screenshots OUTPUT_DIR
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "frontend/game_client.h"
#include "match/launcher.h"
#include "match/main_game_scene.h"
#include "match/room_connection.h"
#include "platform/components.h"
#include "platform/log.h"
#include "platform/render.h"
#include "platform/room_hub.h"
#include "platform/scene.h"
#include "scoring/winner_pop.h"
#include "table/card_movement.h"
#include "table/main_game.h"

namespace {

using card::kuzo::quelmar::findLauncher;
using card::kuzo::quelmar::findTable;
using card::kuzo::quelmar::mainGame;

struct Shooter {
    engine::Renderer& renderer;
    std::filesystem::path out;
    void operator()(frontend::GameClient& client, const std::string& name) {
        auto& e = client.engine();
        renderer.draw(e.scene()->root(), e.input().camera);
        const auto file = out / (name + ".png");
        if (!renderer.savePng(file.string()))
            std::fprintf(stderr, "cannot write %s\n", file.c_str());
        std::printf("%s\n", file.c_str());
    }
};

std::unique_ptr<frontend::GameClient> makeClient(engine::RoomService& rooms, uint64_t seed,
                                                 const char* name) {
    frontend::GameClientOptions options;
    options.seed = seed;
    options.rooms = &rooms;
    options.config.dictionaryUrl = "http://127.0.0.1:1";  // nothing answers there
    auto client = std::make_unique<frontend::GameClient>(options);
    client->settings().setText("displayName", name);
    client->settings().setFloat("currentLevel", 3);
    client->open("mainGame");
    return client;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: table_screenshots OUTPUT_DIR\n");
        return 2;
    }
    engine::setLogLevel(engine::LogLevel::error);
    auto renderer = engine::Renderer::createOffscreen(1280, 720);
    if (!renderer) return 1;
    Shooter shoot{*renderer, argv[1]};
    std::filesystem::create_directories(shoot.out);

    auto hub = std::make_shared<engine::RoomHub>();
    engine::HubRoomService roomsA{hub}, roomsB{hub};
    auto a = makeClient(roomsA, 1, "Ada");
    auto b = makeClient(roomsB, 101, "Bo");
    auto step = [&](double seconds) {
        for (double done = 0; done + 1e-9 < seconds; done += 1.0 / 60) {
            a->engine().frame(1.0 / 60);
            b->engine().frame(1.0 / 60);
        }
    };
    mainGame& tableA = *findTable(*a->engine().scene());
    mainGame& tableB = *findTable(*b->engine().scene());
    findLauncher(*a->engine().scene())->joinMatchRoom("shots");
    findLauncher(*b->engine().scene())->joinMatchRoom("shots");
    step(4);
    mainGame& holder = tableA.isLocalTurn() ? tableA : tableB;
    frontend::GameClient& holderClient = &holder == &tableA ? *a : *b;
    frontend::GameClient& otherClient = &holder == &tableA ? *b : *a;
    step(6);
    shoot(holderClient, "turnCue");
    shoot(otherClient, "turnCueOpponent");
    step(19.5);
    shoot(holderClient, "turnCueWarning");
    // Back on the turn with a card taken: the time-out gives it back and says which.
    step(5);
    mainGame& again = tableA.isLocalTurn() ? tableA : tableB;
    frontend::GameClient& againClient = &again == &tableA ? *a : *b;
    again.pullFromDeck();
    step(30);
    shoot(againClient, "timeUpDropped");

    // The questions: SURRENDER, then Escape.
    engine::GameObject* surrender = againClient.engine().scene()->find("mainGame/surrenderBtn");
    surrender->get<engine::Button>()->click();
    step(0.1);
    shoot(againClient, "confirmSurrender");
    againClient.engine().scene()->find("confirmDialog/yesBtn")->get<engine::Button>()->click();
    step(2);
    shoot(againClient, "resultSurrendered");
    shoot(&againClient == a.get() ? *b : *a, "resultOpponentSurrendered");
    step(32);

    // A declaration without a life costs 100 whatever the words.
    mainGame& declarer = tableA.isLocalTurn() ? tableA : tableB;
    frontend::GameClient& declarerClient = &declarer == &tableA ? *a : *b;
    step(1);
    declarer.pullFromDeck();
    step(0.5);
    declarer.declareKuzo();
    step(2);
    shoot(declarerClient, "resultNoLife");
    shoot(&declarerClient == a.get() ? *b : *a, "resultOpponentNoLife");
    step(32);

    // A hand in groups with no dictionary to read them: nothing moves, and the screen says why.
    mainGame& grouper = tableA.isLocalTurn() ? tableA : tableB;
    frontend::GameClient& grouperClient = &grouper == &tableA ? *a : *b;
    step(1);
    grouper.pullFromDeck();
    for (int g = 0; g < 3; ++g) {
        for (int p = 3 * g; p < 3 * g + 3; ++p)
            grouper.movementOf(*grouper.handCard(p))->selectCard();
        if (g == 0)
            grouper.createLife();
        else
            grouper.createGroup();
        step(0.5);
    }
    grouper.declareKuzo();
    step(12);
    shoot(grouperClient, "resultDictionaryUnreachable");

    // The match's end for both players: the turn holder, left with 30 points, declares
    // without a life and loses the match. Then the rematch window: one asks, the other
    // turns it down.
    {
        auto hub2 = std::make_shared<engine::RoomHub>();
        engine::HubRoomService roomsC{hub2}, roomsD{hub2};
        auto c = makeClient(roomsC, 3, "Ada");
        auto d = makeClient(roomsD, 103, "Bo");
        auto both = [&](double seconds) {
            for (double done = 0; done + 1e-9 < seconds; done += 1.0 / 60) {
                c->engine().frame(1.0 / 60);
                d->engine().frame(1.0 / 60);
            }
        };
        findLauncher(*c->engine().scene())->joinMatchRoom("ends");
        findLauncher(*d->engine().scene())->joinMatchRoom("ends");
        both(4);
        const bool cHolds = findTable(*c->engine().scene())->isLocalTurn();
        frontend::GameClient& loser = cHolds ? *c : *d;
        frontend::GameClient& winner = cHolds ? *d : *c;
        loser.settings().setFloat("points", 30);
        winner.settings().setFloat("points", 172);
        mainGame& holderTable = *findTable(*loser.engine().scene());
        holderTable.pullFromDeck();
        holderTable.declareKuzo();
        both(2.5);
        shoot(winner, "matchEndWinner");
        shoot(loser, "matchEndLoser");
        auto popupOf = [](frontend::GameClient& client) {
            return client.engine()
                .scene()
                ->find("mainGame/scorePage/winnerPop")
                ->get<card::kuzo::quelmar::winnerPop>();
        };
        popupOf(loser)->rematchClicked();
        both(1);
        shoot(winner, "matchEndRematchAsked");
        popupOf(winner)->backBtnClicked();
        both(0.5);
        shoot(loser, "matchEndNoRematch");
    }

    // A game server nobody answers at.
    engine::ClientConfig nowhere;
    nowhere.roomsUrl = "ws://127.0.0.1:1";
    auto downRooms = card::kuzo::quelmar::makeRoomService(nowhere);
    frontend::GameClientOptions options;
    options.rooms = downRooms.get();
    frontend::GameClient lone(options);
    lone.open("mainGame");
    for (int i = 0; i < 6 * 60; ++i) lone.engine().frame(1.0 / 60);
    shoot(lone, "cannotReachGameServer");
    return 0;
}

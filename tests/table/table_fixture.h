// One table on a headless client without a room, driven by pointer events at the places
// a player would touch, with the clock advanced by the test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "frontend/game_client.h"
#include "match/main_game_scene.h"
#include "platform/components.h"
#include "platform/engine.h"
#include "table/card_movement.h"
#include "table/main_game.h"

namespace card::kuzo::quelmar::testing {

class TableFixture : public ::testing::Test {
  protected:
    // player1's hand: R X E Q D special A B C; player2's: J K L M N O P S T; first discard Z.
    static Deal testDeal() { return *Deal::parse("R,X,E,Q,D,special,A,B,C,J,K,L,M,N,O,P,S,T,Z"); }

    void SetUp() override {
        frontend::GameClientOptions options;
        options.seed = 11;
        client = std::make_unique<frontend::GameClient>(options);
        auto& s = client->settings();
        s.setText("playerName", "player1");
        s.setText("currentPlayer", "player1");
        s.setFloat("currentLevel", 3);
        client->open("mainGame");
        table = findTable(*client->engine().scene());
        ASSERT_NE(table, nullptr);
    }
    void deal(const Deal& d = testDeal()) {
        ASSERT_TRUE(table->multiSetCard(d));
        table->dealCard();
        run(3.5);
    }
    void run(double seconds) { client->engine().runFor(seconds); }
    void frame() { client->engine().frame(1.0 / 60); }
    engine::Input& input() { return client->engine().input(); }
    engine::GameObject& card(int position) {
        engine::GameObject* c = table->handCard(position);
        EXPECT_NE(c, nullptr) << position;
        return *c;
    }
    engine::GameObject& named(const std::string& path) {
        engine::GameObject* o = client->engine().scene()->find(path);
        EXPECT_NE(o, nullptr) << path;
        return *o;
    }
    static engine::Vec2 at(const engine::GameObject& o) {
        return {o.worldPosition().x, o.worldPosition().y};
    }
    void tapAt(engine::Vec2 where) {
        input().pointerDownAt(where);
        frame();
        input().pointerUpAt(where);
        frame();
    }
    void tap(const engine::GameObject& o) { tapAt(at(o)); }
    // A press, a few movements by (dx, dy) in all, and the release where they end.
    void stroke(engine::Vec2 from, float dx, float dy, int steps = 6) {
        input().pointerDownAt(from);
        frame();
        for (int step = 1; step <= steps; ++step) {
            input().pointerMoveTo({from.x + dx * step / steps, from.y + dy * step / steps});
            frame();
        }
        input().pointerUpAt({from.x + dx, from.y + dy});
        frame();
    }
    std::string hand() {
        std::string codes;
        for (int i = 0; i < static_cast<int>(table->playerCardNum); ++i)
            codes += mainGame::codeOf(card(i)) + ",";
        return codes;
    }
    static bool lit(const engine::Handle& h) { return h->get<engine::Button>()->interactable; }

    std::unique_ptr<frontend::GameClient> client;
    mainGame* table = nullptr;
};

}  // namespace card::kuzo::quelmar::testing

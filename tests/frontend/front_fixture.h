// A whole game client, headless, with the clock advanced by the test, and pointer events
// aimed at screen objects by their paths.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "frontend/game_client.h"
#include "platform/components.h"
#include "platform/engine.h"
#include "platform/scene.h"

namespace frontend::testing {

class FrontFixture : public ::testing::Test {
  protected:
    FrontFixture() {
        GameClientOptions options;
        options.seed = 7;
        client_ = std::make_unique<GameClient>(options);
        // The sign-in screen is another screen's business; a stand-in tells that it opened.
        if (!engine().hasScene("loginPage"))
            engine().registerScene("loginPage",
                                   [](engine::Scene& s) { s.root().addChild("loginPage"); });
    }

    engine::Engine& engine() { return client_->engine(); }
    engine::SettingsStore& store() { return client_->settings(); }

    void open(const std::string& name) {
        client_->open(name);
        engine().frame(1.0 / 60);
    }

    engine::GameObject* find(const std::string& path) {
        engine::Scene* scene = engine().scene();
        return scene ? scene->find(path) : nullptr;
    }

    bool shown(const std::string& path) {
        engine::GameObject* o = find(path);
        return o && o->activeInHierarchy();
    }

    // A press and a release over the object's centre, as a player's click.
    void click(const std::string& path) {
        engine::GameObject* o = find(path);
        ASSERT_TRUE(o) << path;
        ASSERT_TRUE(o->activeInHierarchy()) << path << " is hidden";
        engine::Vec3 at = o->worldPosition();
        engine().input().pointerDownAt({at.x, at.y});
        engine().input().pointerUpAt({at.x, at.y});
        engine().frame(1.0 / 60);
        engine().frame(1.0 / 60);
    }

    std::unique_ptr<GameClient> client_;
};

}  // namespace frontend::testing

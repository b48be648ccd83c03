// A link that arrives while the game runs: on the home, sign-in or level screen it takes
// the player back to the start-up screen, which stores the invitation and opens the match.
#include <gtest/gtest.h>

#include "tests/frontend/front_fixture.h"

namespace frontend::testing {
namespace {

class ReceivedLinks : public FrontFixture {
  protected:
    bool runUntilScene(const std::string& name) {
        for (int frame = 0; frame < 600; ++frame) {
            if (engine().sceneName() == name) return true;
            engine().frame(1.0 / 60);
        }
        return engine().sceneName() == name;
    }
};

TEST_F(ReceivedLinks, ALinkArrivingOnAnotherScreenOpensItsMatch) {
    for (const char* scene : {"homePage", "levelSelectPage", "loginPage", "splashScreen"}) {
        store().deleteKey("personalGame");
        store().deleteKey("fromDynamic");
        open(scene);
        client_->deliverLink(
            "kuzo://kuzo.example/?invite/room4711"
            "5");
        ASSERT_TRUE(runUntilScene("mainGame")) << scene;
        EXPECT_EQ(store().getText("personalGame"), "room4711") << scene;
        EXPECT_EQ(store().getFloat("currentLevel"), 5) << scene;
        EXPECT_EQ(store().getText("fromDynamic"), "true") << scene;
    }
}

TEST_F(ReceivedLinks, ALinkThatIsNoInvitationOpensNothing) {
    open("homePage");
    client_->deliverLink("https://kuzo.example/elsewhere");
    ASSERT_TRUE(runUntilScene("splashScreen"));
    for (int frame = 0; frame < 30; ++frame) engine().frame(1.0 / 60);
    EXPECT_NE(engine().sceneName(), "mainGame");
    EXPECT_FALSE(store().hasKey("personalGame"));
}

}  // namespace
}  // namespace frontend::testing

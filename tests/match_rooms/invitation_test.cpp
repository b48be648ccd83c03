// An invitation through the front door: one client invites from the level screen and
// starts the match; a second client receives the link on its start-up screen; both meet in
// the personal room, through the in-process hub and through a real kuzo-rooms server.
#include <gtest/gtest.h>

#include "match_clients.h"
#include "platform/scene.h"

namespace card::kuzo::quelmar {
namespace {

class Invitation : public MatchClients {
  protected:
    // A client on `scene`, with its own room service.
    Player& openOn(const std::string& scene, const std::string& name) {
        auto p = std::make_unique<Player>();
        p->rooms = makeRooms();
        frontend::GameClientOptions options;
        options.seed = 60 + players_.size();
        options.rooms = p->rooms.get();
        p->client = std::make_unique<frontend::GameClient>(options);
        p->settings().setText("displayName", name);
        p->client->open(scene);
        players_.push_back(std::move(p));
        return *players_.back();
    }

    void click(Player& p, const std::string& path) {
        engine::GameObject* o = p.scene().find(path);
        ASSERT_TRUE(o && o->activeInHierarchy()) << path;
        engine::Vec3 at = o->worldPosition();
        p.client->engine().input().pointerDownAt({at.x, at.y});
        p.client->engine().input().pointerUpAt({at.x, at.y});
        frame();
        frame();
    }
};

TEST_P(Invitation, ALinkFromOneClientBringsTheSecondIntoTheSameMatch) {
    Player& inviter = openOn("levelSelectPage", "Ada");
    frame();
    // A tap on the card of level 5 chooses it.
    engine::GameObject* five = inviter.scene().findDeep("level5");
    engine::Vec3 at = five->worldPosition();
    inviter.client->engine().input().pointerDownAt({at.x, at.y});
    inviter.client->engine().input().pointerUpAt({at.x, at.y});
    run(0.3);
    ASSERT_EQ(inviter.settings().getFloat("currentLevel"), 5);

    click(inviter, "levelSelectPage/inviteBtn");
    ASSERT_TRUE(inviter.shown("levelSelectPage/share"));
    const std::string link = inviter.text("levelSelectPage/share/linkField/linkText");
    const std::string room = inviter.settings().getText("personalGame");
    click(inviter, "levelSelectPage/share/startBtn");
    ASSERT_TRUE(inviter.inGame());
    ASSERT_TRUE(runUntil([&] { return inRoom(inviter, 1); }));
    EXPECT_EQ(inviter.rooms->roomName(), room);

    Player& invited = openOn("splashScreen", "Bo");
    frame();
    invited.client->deliverLink(link);
    ASSERT_TRUE(runUntil([&] { return invited.inGame(); }));
    ASSERT_TRUE(runUntil(
        [&] { return inviter.launcher().handshakeDone() && invited.launcher().handshakeDone(); }));
    EXPECT_EQ(invited.rooms->roomName(), room);
    EXPECT_EQ(invited.rooms->roomProperties().at("level"), "5");
    EXPECT_EQ(invited.settings().getFloat("currentLevel"), 5);
}

INSTANTIATE_TEST_SUITE_P(Rooms, Invitation, ::testing::Values("hub", "server"), backendName);

}  // namespace
}  // namespace card::kuzo::quelmar

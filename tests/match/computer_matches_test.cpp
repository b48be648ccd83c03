// Matches against the computer for a client that has a room service of its own: from the
// level screen, and from a match screen that waits for an opponent; afterwards the client
// talks to its own service again.
#include "frontend/computer_matches.h"

#include <gtest/gtest.h>

#include "match/computer_offer.h"
#include "match/launcher.h"
#include "match/main_game_scene.h"
#include "platform/components.h"
#include "platform/room_hub.h"
#include "platform/settings_store.h"
#include "scoring/winner_pop.h"
#include "table/main_game.h"

namespace card::kuzo::quelmar {
namespace {

// Holds a player's client with its own room service and the ComputerMatches that can take its
// place. The tests advance only the player's engine, and the computer's client has to keep up
// through that.
class ComputerMatchesTest : public ::testing::Test {
  protected:
    // network_ is declared before ownRooms_, so it exists when the service is built on it.
    ComputerMatchesTest() : network_(std::make_shared<engine::RoomHub>()), ownRooms_(network_) {
        options_.seed = 11;
        options_.rooms = &ownRooms_;
        player_ = std::make_unique<frontend::GameClient>(options_);
        // Some tests go straight to mainGame and pass no level screen that would store a level, so
        // one is set here.
        player_->settings().setFloat("currentLevel", 3);
        computer_ = std::make_unique<frontend::ComputerMatches>(*player_, options_, 11);
        opponent::PlayStyle quick;
        // One in one means that every chance to win is missed.
        quick.missesWinOneIn = 1;  // plays on, so that the round lasts
        computer_->style = quick;
    }
    ~ComputerMatchesTest() override {
        // The computer's side was built on a reference to the player's client, so it has to go
        // first.
        computer_.reset();
        player_.reset();
    }

    mainGame* ownTable() {
        engine::Scene* scene = player_->engine().scene();
        return scene ? findTable(*scene) : nullptr;
    }
    // The computer plays in a client with an engine and scene of its own. Without an opponent, a
    // scene or a table this gives null.
    mainGame* computersTable() {
        LocalOpponent* opponent = computer_->opponent();
        engine::Scene* scene = opponent ? opponent->opponent().engine().scene() : nullptr;
        return scene ? findTable(*scene) : nullptr;
    }
    // An ASSERT leaves only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
    // as well.
    void expectADealtMatch() {
        player_->engine().runFor(8.0);
        ASSERT_NE(ownTable(), nullptr);
        ASSERT_NE(computersTable(), nullptr);
        EXPECT_EQ(ownTable()->playerCardNum, 9);
        EXPECT_EQ(computersTable()->playerCardNum, 9);
        // Compares addresses: during the match the player's engine must use the room service that
        // the opponent supplies, not ownRooms_.
        EXPECT_EQ(player_->engine().service<engine::RoomService>(),
                  &computer_->opponent()->playerRooms());
    }

    std::shared_ptr<engine::RoomHub> network_;
    engine::HubRoomService ownRooms_;
    frontend::GameClientOptions options_;
    std::unique_ptr<frontend::GameClient> player_;
    std::unique_ptr<frontend::ComputerMatches> computer_;
};

TEST_F(ComputerMatchesTest, AMatchFromTheLevelScreenAndTheOwnServiceAfterIt) {
    player_->open("levelSelectPage");
    // A control's click runs inside a frame: the match scene opens at its end.
    player_->engine().addPoller([this, started = false]() mutable {
        // The poller is called again on later frames, and the flag keeps it from starting a second
        // match.
        if (!started) computer_->start();
        started = true;
    });
    ASSERT_NO_FATAL_FAILURE(expectADealtMatch());
    player_->open("levelSelectPage");
    // Leaving the match takes effect within frames, after which the client's own service must be
    // back in place.
    player_->engine().runFor(0.1);
    EXPECT_FALSE(computer_->playing());
    EXPECT_EQ(player_->engine().service<engine::RoomService>(), &ownRooms_);
}

TEST_F(ComputerMatchesTest, AWaitingPhoneLeavesItsRoomForTheComputer) {
    player_->open("mainGame");
    player_->engine().runFor(2.0);
    ASSERT_TRUE(ownRooms_.inRoom()) << "alone in a room of its own service, waiting";
    bool asked = false;
    player_->engine().addPoller([this, &asked] {
        // Two seconds have already run, so the request comes about half a second into the wait for
        // the deal, while the phone still sits in its own room.
        if (!asked && player_->engine().clock().gameTime() > 2.5) {
            asked = true;
            computer_->start();
        }
    });
    ASSERT_NO_FATAL_FAILURE(expectADealtMatch());
    EXPECT_FALSE(ownRooms_.inRoom());
}

TEST_F(ComputerMatchesTest, APhoneWaitingAloneIsOfferedTheComputer) {
    ComputerOffer offer{[this] { computer_->start(); }};
    // The offer is provided before the match screen opens, so it is there for the screen to find.
    player_->engine().provide<ComputerOffer>(&offer);
    player_->open("mainGame");
    engine::GameObject* control = player_->engine().scene()->root().findDeep("computerOffer");
    ASSERT_NE(control, nullptr);
    // The control must still be hidden one second before the limit. The two seconds that follow go
    // one second past it.
    player_->engine().runFor(Launcher::computerOfferSeconds - 1);
    EXPECT_FALSE(control->activeInHierarchy()) << "not before the player has waited a while";
    player_->engine().runFor(2);
    ASSERT_TRUE(control->activeInHierarchy());
    // The control's click, inside a frame as a tap would be.
    player_->engine().addPoller([control = engine::Handle(control), clicked = false]() mutable {
        // Later frames call this again, so clicked allows a single press, and the handle is tested
        // before the button is used.
        if (clicked || !control) return;
        clicked = true;
        control->get<engine::Button>()->onClick();
    });
    ASSERT_NO_FATAL_FAILURE(expectADealtMatch());
    EXPECT_FALSE(ownRooms_.inRoom());
}

TEST_F(ComputerMatchesTest, TheComputerAcceptsARematchAfterAPause) {
    player_->open("mainGame");
    computer_->start();
    ASSERT_NO_FATAL_FAILURE(expectADealtMatch());
    // The player moves first; left with 30 points, a declaration without a life ends it.
    ASSERT_TRUE(ownTable()->isLocalTurn());
    // 30 and 172 add up to 202, the same as the 101 each that a match starts with.
    player_->settings().setFloat("points", 30);
    computer_->opponent()->opponent().settings().setFloat("points", 172);
    // The turn begins with a card from the deck, and only then is the round declared.
    ownTable()->pullFromDeck();
    ownTable()->declareKuzo();
    // Gives null for a popup that exists but is hidden, so a non-null result also means that it is
    // on screen.
    auto popupOf = [](mainGame* table) {
        engine::GameObject* o = table ? table->object().find("scorePage/winnerPop") : nullptr;
        return o && o->activeInHierarchy() ? o->get<winnerPop>() : nullptr;
    };
    auto launcherOf = [](frontend::GameClient& client) {
        return findLauncher(*client.engine().scene());
    };
    player_->engine().runFor(3);
    ASSERT_NE(popupOf(ownTable()), nullptr);
    ASSERT_NE(popupOf(computersTable()), nullptr);
    EXPECT_FALSE(popupOf(ownTable())->ending().won);
    EXPECT_TRUE(popupOf(computersTable())->ending().won);
    // Two more seconds pass with nobody asking, to show that the computer does not ask for a
    // rematch by itself.
    player_->engine().runFor(2);
    EXPECT_FALSE(launcherOf(computer_->opponent()->opponent())->rematchSeen().ownAsked)
        << "the computer waits for the player";

    popupOf(ownTable())->rematchClicked();
    // Half a second is too short for the computer's answer; the ten seconds further down cover its
    // pause and the new deal.
    player_->engine().runFor(0.5);
    EXPECT_FALSE(launcherOf(computer_->opponent()->opponent())->rematchSeen().ownAsked)
        << "not at once: a player's pause first";
    player_->engine().runFor(10);
    ASSERT_TRUE(launcherOf(*player_)->isRematch());
    EXPECT_TRUE(launcherOf(computer_->opponent()->opponent())->isRematch());
    EXPECT_EQ(ownTable()->playerCardNum, 9);
    EXPECT_EQ(computersTable()->playerCardNum, 9);
    // Both sides are back at 101, so the 30 and 172 of the finished match have not been carried
    // over.
    EXPECT_EQ(player_->settings().getFloat("points"), 101);
    EXPECT_EQ(computer_->opponent()->opponent().settings().getFloat("points"), 101);
    EXPECT_TRUE(computer_->playing());
}

TEST_F(ComputerMatchesTest, PlayAgainAfterAMatchAgainstTheComputerStartsAnotherOne) {
    int offered = 0;
    ComputerOffer offer{[this, &offered] {
        // Counts only the starts that come through the offer. The first match is started directly,
        // so exactly one is expected at the end.
        ++offered;
        computer_->start();
    }};
    player_->engine().provide<ComputerOffer>(&offer);
    player_->open("mainGame");
    computer_->start();
    ASSERT_NO_FATAL_FAILURE(expectADealtMatch());
    ASSERT_TRUE(ownTable()->isLocalTurn());
    player_->settings().setFloat("points", 30);
    ownTable()->pullFromDeck();
    ownTable()->declareKuzo();
    // Nobody asks: the window closes, and the screen offers to play again.
    engine::GameObject* playAgain = nullptr;
    // Runs up to 30 seconds of game time frame by frame and stops as soon as the button is
    // visible, since the moment depends on when the rematch window closes.
    for (int i = 0; i < 60 * 30 && !playAgain; ++i) {
        player_->engine().frame(1.0 / 60);
        engine::GameObject* o = player_->engine().scene()->findDeep("playAgainBtn");
        if (o && o->activeInHierarchy()) playAgain = o;
    }
    ASSERT_NE(playAgain, nullptr);
    player_->engine().addPoller([control = engine::Handle(playAgain), clicked = false]() mutable {
        if (clicked || !control) return;
        clicked = true;
        control->get<engine::Button>()->onClick();
    });
    // The table has to be dealt once more with the computer's room service in use, as in the first
    // match.
    ASSERT_NO_FATAL_FAILURE(expectADealtMatch());
    EXPECT_EQ(offered, 1);
    EXPECT_EQ(player_->settings().getFloat("points"), 101);
}

}  // namespace
}  // namespace card::kuzo::quelmar

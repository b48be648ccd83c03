// Start-up against a real kuzo-backend on loopback: a guest, a signed-in player with the
// backend up, down and slow, the merge of the counters, and received invitation links.
#include "account/start_up.h"

#include <gtest/gtest.h>

#include "account/server_manager.h"
#include "platform/components.h"
#include "platform/deep_links.h"
#include "tests/account_client/client_harness.h"
#include "tests/account_client/held_server.h"

namespace client::testing {
namespace {

// Builds the splash screen by hand on the harness's engine. A test first prepares settings,
// config_ and profileTimeLimit_, then calls startUp, and after that watches the scene name, the
// info label and the stored counters.
class StartUp : public ClientHarness {
  protected:
    void SetUp() override {
        ClientHarness::SetUp();
        engine_.provide<engine::DeepLinkService>(&links_);
        engine_.addPoller([this] { links_.poll(); });
        for (const char* next : {"homePage", "levelSelectPage", "mainGame"})
            engine_.registerScene(next, [](engine::Scene&) {});
        // The builder runs when the scene is opened, not here, so it picks up the time limit a
        // test has set by then.
        engine_.registerScene("splashScreen", [this](engine::Scene& scene) {
            engine::GameObject& screen = scene.root().addChild("splashScreen");
            engine::GameObject& server = screen.addChild("server");
            server.add<serverManager>();
            engine::GameObject& info = screen.addChild("infoText");
            info.add<engine::TextLabel>();
            auto& start = screen.add<splashScreen>();
            start.server = &server;
            start.infoText = &info;
            start.profileTimeLimit = profileTimeLimit_;
            // Kept as a handle so that info() can test it first and return an empty string when
            // there is no label.
            info_ = &info;
        });
    }

    // The screen goes while the link services it talks to are still here.
    void TearDown() override {
        engine_.openScene("other");
        ClientHarness::TearDown();
    }

    // Puts a player in the state a finished sign-in leaves, without the login page. An empty name
    // leaves displayName unset instead of storing an empty text, and the choice of the next scene
    // depends on that.
    void signIn(const std::string& id, const std::string& name) {
        settings_.setText("fb_id", id);
        credentials_.set(engine::Credentials::sessionTokenKey, openSession(id));
        if (!name.empty()) settings_.setText("displayName", name);
    }

    void startUp() { engine_.openScene("splashScreen"); }

    // Frames until the scene is another; returns the game seconds that took.
    double secondsUntilNextScene() {
        // Measured on the engine's game clock. The check inside is an EXPECT because googletest's
        // ASSERT macros cannot be used in a function that returns a value.
        double start = engine_.clock().gameTime();
        EXPECT_TRUE(runUntil([this] { return engine_.sceneName() != "splashScreen"; }));
        return engine_.clock().gameTime() - start;
    }

    std::string info() {
        auto* label = info_ ? info_->get<engine::TextLabel>() : nullptr;
        return label ? label->text : "";
    }

    engine::LocalDeepLinks links_;
    // Copied into the screen when it is built, so a change after startUp has no effect on that
    // screen.
    float profileTimeLimit_ = 5;
    engine::Handle info_;
};

TEST_F(StartUp, AFirstRunCreatesTheCountersAndAGuestGoesHomeAfterThePause) {
    // A negative counter is treated like a missing one: "-1" has to become "0" below.
    settings_.setText("gold", "-1");
    settings_.setText("personalGame", "room12");
    startUp();
    // Read without running a frame, so the counters must be written while the screen opens.
    EXPECT_EQ(settings_.getText("achievement"), "0,0,0,0,0,0,0,0,0,0,");
    for (const char* key :
         {"gold", "silver", "bronze", "gamePlayed", "gameWon", "roundPlayed", "roundWon"})
        EXPECT_EQ(settings_.getText(key), "0") << key;
    // A room left over from an earlier run is dropped, so it cannot be taken for a new invitation.
    EXPECT_FALSE(settings_.hasKey("personalGame"));
    // A guest has no answer to wait for, so the pause alone decides the time and the tolerance can
    // be tight.
    EXPECT_NEAR(secondsUntilNextScene(), 3.0, 0.05);
    EXPECT_EQ(engine_.sceneName(), "homePage");
    EXPECT_TRUE(linesStartingWith(baseUrl_).empty()) << "a guest makes no backend call";
}

TEST_F(StartUp, SignedInKeepsTheLargerOfEachCounterAndUploadsWhatTheBackendLacks) {
    ASSERT_EQ(store_->registerPlayer("google:7", "Ann"), backend::RegisterOutcome::created);
    ASSERT_TRUE(store_->reportScore("google:7", 161));  // 60 points won
    // The backend's copy, from an earlier upload (another phone played more rounds).
    ASSERT_TRUE(store_->saveCollectables(
        "google:7", {"1,0,0,0,0,0,0,0,0,0,", "2", "0", "0", "4", "1", "20", "9"}));
    // This phone won a match at level 3 and at level 5 since, not uploaded yet.
    signIn("google:7", "Ann");
    // Achievements merge position by position: the backend's 1,0,0 and this phone's 2,0,1 give
    // 2,0,1.
    settings_.setText("achievement", "2,0,1,0,0,0,0,0,0,0,");
    // Each side is ahead somewhere, so copying either one whole would fail. Gold is 2 against 0
    // and roundPlayed 20 against 18, both from the backend; gamePlayed is 6 against 4 and roundWon
    // 10 against 9, both from the phone.
    for (auto [key, value] : {std::pair{"gold", "0"},
                              {"silver", "0"},
                              {"bronze", "1"},
                              {"gamePlayed", "6"},
                              {"gameWon", "3"},
                              {"roundPlayed", "18"},
                              {"roundWon", "10"}})
        settings_.setText(key, value);

    startUp();
    // The tolerance is wider than for a guest because the backend's answers come before the pause.
    EXPECT_NEAR(secondsUntilNextScene(), 3.0, 1.0);
    EXPECT_EQ(engine_.sceneName(), "levelSelectPage");
    EXPECT_EQ(settings_.getText("score"), "60");
    EXPECT_EQ(settings_.getText("achievement"), "2,0,1,0,0,0,0,0,0,0,");
    const std::pair<const char*, const char*> kept[] = {
        {"gold", "2"},    {"silver", "0"},       {"bronze", "1"},   {"gamePlayed", "6"},
        {"gameWon", "3"}, {"roundPlayed", "20"}, {"roundWon", "10"}};
    for (auto [key, value] : kept) EXPECT_EQ(settings_.getText(key), value) << key;

    // The merged record went back to the backend.
    ASSERT_TRUE(runUntil([this] {
        auto c = store_->collectables("google:7");
        // Index 4 is gamePlayed. The backend already holds a record with "4" there, so waiting for
        // a record to exist would end too early; "6" shows that the merged one arrived.
        return c && (*c)[4] == "6";
    }));
    auto uploaded = *store_->collectables("google:7");
    EXPECT_EQ(uploaded[0], "2,0,1,0,0,0,0,0,0,0,");
    EXPECT_EQ(uploaded[1], "2");
    EXPECT_EQ(uploaded[6], "20");
}

TEST_F(StartUp, APlayerTheBackendHasNoCountersForUploadsThisPhonesOnes) {
    ASSERT_EQ(store_->registerPlayer("google:8", "Bo"), backend::RegisterOutcome::created);
    signIn("google:8", "Bo");
    settings_.setText("gamePlayed", "2");
    startUp();
    secondsUntilNextScene();
    // No record existed before, so its presence alone proves the upload.
    ASSERT_TRUE(runUntil([this] { return store_->collectables("google:8").has_value(); }));
    EXPECT_EQ((*store_->collectables("google:8"))[4], "2");
    EXPECT_EQ(settings_.getText("gamePlayed"), "2");
}

TEST_F(StartUp, ANameWithoutAProfileNameGoesHomeAfterTheProfile) {
    ASSERT_EQ(store_->registerPlayer("google:9", "Cy"), backend::RegisterOutcome::created);
    signIn("google:9", "");
    startUp();
    secondsUntilNextScene();
    // The profile was read, as the score shows, yet without a displayName the player goes home and
    // not to the level screen.
    EXPECT_EQ(engine_.sceneName(), "homePage");
    EXPECT_EQ(settings_.getText("score"), "0");
}

TEST_F(StartUp, BackendDownGoesHomeAtOnceAndKeepsTheCounters) {
    config_.backendBaseUrl = "http://127.0.0.1:1";
    signIn("google:7", "Ann");
    settings_.setText("gamePlayed", "5");
    startUp();
    // Well under the three seconds of the pause: after a failed call the screen moves on without
    // it.
    EXPECT_LT(secondsUntilNextScene(), 1.0);
    EXPECT_EQ(engine_.sceneName(), "homePage");
    EXPECT_EQ(settings_.getText("gamePlayed"), "5");
    EXPECT_FALSE(linesStartingWith("WWW Error: ").empty());
}

TEST_F(StartUp, ASlowBackendIsWaitedForThenThePauseRuns) {
    HeldServer slow(
        R"({"statusCode":200,"message":"ok","data":{"score":"75","fb_id":"google:7","f_name":"Ann"}})");
    config_.backendBaseUrl = slow.origin();
    signIn("google:7", "Ann");
    startUp();
    // Both requests are out before either is answered, so start-up does not send them one after
    // the other.
    ASSERT_TRUE(runUntil([&] { return slow.received() == 2; }));
    // Four seconds is longer than the pause of three but within the limit of five. Still being on
    // the splash screen shows that the pause has not started yet.
    engine_.runFor(4.0);  // game time passes; the answers are still held
    EXPECT_EQ(engine_.sceneName(), "splashScreen");
    slow.release();
    // Counted from the release, so the full pause runs after the answers.
    EXPECT_NEAR(secondsUntilNextScene(), 3.0, 1.0);
    EXPECT_EQ(engine_.sceneName(), "levelSelectPage");
    EXPECT_EQ(settings_.getText("score"), "75");
}

TEST_F(StartUp, ABackendThatNeverAnswersCountsAsDownAfterTheTimeLimit) {
    HeldServer hung("{}");
    config_.backendBaseUrl = hung.origin();
    profileTimeLimit_ = 0.2f;
    signIn("google:7", "Ann");
    startUp();
    secondsUntilNextScene();
    EXPECT_EQ(engine_.sceneName(), "homePage");
}

// A link service whose dependencies are missing.
class UnavailableLinks : public engine::DeepLinkService {
  public:
    std::string status() const override { return "missing"; }
    // Records just whether a handler was passed, which is what the test below asks.
    void setLinkHandler(LinkHandler handler) override { handlerSet = bool(handler); }
    bool handlerSet = false;
};

TEST_F(StartUp, ALinkServiceThatIsUnavailableIsShownAndTheStartUpStillMovesOn) {
    UnavailableLinks unavailable;
    engine_.provide<engine::DeepLinkService>(&unavailable);
    startUp();
    engine_.frame(1.0 / 60);
    // The screen must look at the status first and leave a service that is not available alone.
    EXPECT_FALSE(unavailable.handlerSet);
    EXPECT_EQ(info(), "Could not resolve all app-services dependencies: missing");
    EXPECT_TRUE(logged("Could not resolve all app-services dependencies: missing"));
    secondsUntilNextScene();
    EXPECT_EQ(engine_.sceneName(), "homePage");
    // The local service ends with this test body, before TearDown runs, so the engine is pointed
    // back at links_.
    engine_.provide<engine::DeepLinkService>(&links_);
}

TEST_F(StartUp, AReceivedInvitationStoresItsRoomAndLevelAndOpensTheGame) {
    startUp();
    engine_.frame(1.0 / 60);
    links_.deliver("https://kuzo.example/?invite/room47115");
    engine_.frame(1.0 / 60);
    EXPECT_EQ(engine_.sceneName(), "mainGame");
    // The last digit is the level and what comes before it is the room: "room47115" gives
    // "room4711" and level 5.
    EXPECT_EQ(settings_.getText("personalGame"), "room4711");
    EXPECT_EQ(settings_.getFloat("currentLevel"), 5);
    EXPECT_EQ(settings_.getText("fromDynamic"), "true");
    EXPECT_TRUE(logged("Received dynamic link https://kuzo.example/?invite/room47115"));
}

TEST_F(StartUp, ALinkThatArrivedBeforeTheScreenIsHandledWhenItRuns) {
    // Delivered with no screen open, so the link has to be kept until one takes it. Its 21 digits
    // exceed a 64-bit integer, so the room must be split off as text: 20 digits stay and the final
    // 7 is the level.
    links_.deliver("https://kuzo.example/?invite/room123456789012345678907");
    startUp();
    engine_.frame(1.0 / 60);
    engine_.frame(1.0 / 60);
    EXPECT_EQ(engine_.sceneName(), "mainGame");
    EXPECT_EQ(settings_.getText("personalGame"), "room12345678901234567890");
    EXPECT_EQ(settings_.getFloat("currentLevel"), 7);
}

TEST_F(StartUp, ALinkWithoutAnInvitationIsOnlyShown) {
    startUp();
    engine_.frame(1.0 / 60);
    // Two near misses: a room under a word other than "invite", and an invitation whose room has
    // no digits.
    for (const char* link :
         {"https://kuzo.example/?other/room12", "https://kuzo.example/?invite/roomX"}) {
        links_.deliver(link);
        engine_.frame(1.0 / 60);
        EXPECT_EQ(engine_.sceneName(), "splashScreen");
        EXPECT_EQ(info(), link);
    }
    EXPECT_FALSE(settings_.hasKey("personalGame"));
    EXPECT_FALSE(settings_.hasKey("fromDynamic"));
}

}  // namespace
}  // namespace client::testing

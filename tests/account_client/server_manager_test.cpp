// serverManager in a headless engine against a real kuzo-backend: the request form, the
// collectables upload and the score upload, the log lines, and what a refused key leaves.
#include "account/server_manager.h"

#include <gtest/gtest.h>

#include <optional>

#include "account/backend_api.h"
#include "account/backend_call.h"
#include "tests/account_client/client_harness.h"

namespace client::testing {
namespace {

class ServerManagerTest : public ClientHarness {
  protected:
    void registerPlayer(const std::string& id) {
        // The stored session token goes with every call of the manager.
        credentials_.set(engine::Credentials::sessionTokenKey, registerDirectly(id, "N"));
    }
    void storeCollectables(const std::string& id, const std::string& roundWon) {
        settings_.setText("fb_id", id);
        settings_.setText("achievement", "0,0,1,0,0,0,0,1500,1500,1500");
        for (const char* key : {"gold", "silver", "bronze", "gamePlayed", "gameWon"})
            settings_.setText(key, "2");
        settings_.setText("roundPlayed", "9");
        settings_.setText("roundWon", roundWon);
    }
    size_t outcomes() { return linesStartingWith("WWW ").size(); }
};

// A task of the manager's screen that reads the profile through the awaitable call.
engine::Task readProfile(serverManager& manager, std::optional<std::string>& score) {
    // Built before the co_await: GCC 12 cannot keep an initializer list across one.
    std::string url = account::createUrl(manager.baseUrl, "getplayer-info", {{"id", "p1"}});
    engine::WebResponse answer = co_await manager.call(url);
    score = account::readProfileScore(answer.text);
}

TEST_F(ServerManagerTest, BaseUrlComesFromTheConfigUnlessTheScreenSetsIt) {
    config_.backendBaseUrl = origin_ + "/";
    EXPECT_EQ(openScreenWith<serverManager>().baseUrl, baseUrl_);
    auto& custom =
        openScreenWith<serverManager>([](serverManager& m) { m.baseUrl = "https://x/"; });
    EXPECT_EQ(custom.baseUrl, "https://x/");
    engine_.input().backKey();
    engine_.frame(1.0 / 60.0);
    EXPECT_TRUE(engine_.quitRequested());
}

TEST_F(ServerManagerTest, CollectablesUploadRoundTripsThroughTheServer) {
    registerPlayer("p1");
    auto& manager = openScreenWith<serverManager>();
    storeCollectables("p1", "4");
    manager.setCollectables();
    // A second upload after the first was answered: two uploads in flight together may
    // reach the server in either order, so which one lands last is not the client's to say.
    ASSERT_TRUE(runUntil([&] { return outcomes() == 1; }));
    storeCollectables("p1", "5");
    manager.setCollectables();
    ASSERT_TRUE(runUntil([&] { return outcomes() == 2; }));
    EXPECT_EQ(linesStartingWith("WWW Ok!: {\"statusCode\":200,\"message\":\"collectables saved\"}")
                  .size(),
              2u);
    EXPECT_EQ(linesStartingWith(baseUrl_ + "update-collectables?data=").size(), 2u);

    // Two uploads in flight at once have no order between them: the stored copy is one of
    // them, whole.
    auto reading =
        account::readCollectables(call(account::collectablesDownloadUrl(baseUrl_, "p1")).text);
    ASSERT_TRUE(reading.complete());
    EXPECT_EQ(reading.values[0].second, "0,0,1,0,0,0,0,1500,1500,1500");
    EXPECT_TRUE(reading.values[7].second == "4" || reading.values[7].second == "5")
        << reading.values[7].second;
    // One upload after the answers: it is what the server holds.
    storeCollectables("p1", "6");
    manager.setCollectables();
    ASSERT_TRUE(runUntil([&] { return outcomes() == 3; }));
    reading =
        account::readCollectables(call(account::collectablesDownloadUrl(baseUrl_, "p1")).text);
    ASSERT_TRUE(reading.complete());
    EXPECT_EQ(reading.values[7].second, "6");

    std::optional<std::string> score;
    manager.startTask(readProfile(manager, score));
    ASSERT_TRUE(runUntil([&] { return score.has_value(); }));
    EXPECT_EQ(*score, "0");
}

TEST_F(ServerManagerTest, GuestUploadIsSentAndItsRefusalLogged) {
    auto& manager = openScreenWith<serverManager>();
    storeCollectables("", "1");
    settings_.deleteKey("fb_id");  // a guest: the empty identifier still travels
    manager.setCollectables();
    ASSERT_TRUE(runUntil([&] { return outcomes() == 1; }));
    EXPECT_TRUE(logged("WWW Error: HTTP/1.1 400 Bad Request"));
}

TEST_F(ServerManagerTest, ScoreUploadSendsThePointsAndTheServerAddsWhatWasWon) {
    registerPlayer("p1");
    auto& manager = openScreenWith<serverManager>();
    settings_.setText("fb_id", "p1");
    settings_.setFloat("points", 131);
    manager.setScore();
    ASSERT_TRUE(runUntil([&] { return outcomes() == 1; }));
    EXPECT_TRUE(logged(baseUrl_ + "getplayer-rank?id=p1&score=131"));
    settings_.setFloat("points", 150);
    manager.setScore();
    ASSERT_TRUE(runUntil([&] { return outcomes() == 2; }));
    EXPECT_EQ(store_->findPlayer("p1")->score, 49);
}

TEST_F(ServerManagerTest, WrongApiKeyIsLoggedAndChangesNothing) {
    registerPlayer("p1");
    config_.apiKey = "ffffff-ffffff-ffffff-ffffff-ffffff";
    auto& manager = openScreenWith<serverManager>();
    storeCollectables("p1", "3");
    settings_.setFloat("points", 180);
    manager.setCollectables();
    manager.setScore();
    ASSERT_TRUE(runUntil([&] { return outcomes() == 2; }));
    EXPECT_EQ(linesStartingWith("WWW Error: HTTP/1.1 401 Unauthorized").size(), 2u);
    EXPECT_FALSE(store_->collectables("p1"));
    EXPECT_EQ(store_->findPlayer("p1")->score, 0);
    EXPECT_EQ(settings_.getText("roundWon"), "3");  // the local copy stays for the next upload
    for (const std::string& line : logLines())
        EXPECT_EQ(line.find(config_.apiKey), std::string::npos) << line;
}

TEST_F(ServerManagerTest, UploadInFlightWhenTheScreenClosesStillReachesTheServer) {
    registerPlayer("p1");
    auto& manager = openScreenWith<serverManager>();
    storeCollectables("p1", "8");
    manager.setCollectables();
    engine_.openScene("other");  // the manager and its task are gone
    ASSERT_TRUE(runUntil([&] { return outcomes() == 1; }));
    ASSERT_TRUE(store_->collectables("p1"));
    EXPECT_EQ(store_->collectables("p1")->at(7), "8");
}

TEST(RequestForm, WithoutAWebClientTheCallFailsAtOnce) {
    auto completion = account::sendBackendCall(nullptr, "k", "http://127.0.0.1:1/x");
    ASSERT_TRUE(completion.ready());
    EXPECT_FALSE(completion.value().ok);
    EXPECT_EQ(account::outcomeLine(completion.value()), "WWW Error: no web client");
}

}  // namespace
}  // namespace client::testing

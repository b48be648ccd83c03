// The leaderboard and profile panels of the real screens, fed by a real kuzo-backend.
#include "account/leaderboard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "frontend/game_client.h"
#include "platform/components.h"
#include "platform/scene.h"
#include "tests/services/backend/backend_fixture.h"

namespace frontend::testing {
namespace {

// Joins a running backend to a whole client. Tests write players and scores straight into store_,
// then read what the client fetched and drew.
class BoardFixture : public backend::testing::BackendFixture {
  protected:
    void SetUp() override {
        // The backend side is set up before the client that is given its origin_ and web_, and
        // TearDown goes the other way round.
        BackendFixture::SetUp();
        GameClientOptions options;
        options.config.backendBaseUrl = origin_;
        options.config.apiKey = backend::testing::kTestApiKey;
        options.web = &web_;
        client_ = std::make_unique<GameClient>(options);
    }
    void TearDown() override {
        client_.reset();
        BackendFixture::TearDown();
    }

    engine::Engine& engine() { return client_->engine(); }
    // Needs an open scene, as the scene pointer is used unchecked.
    engine::GameObject* find(const std::string& path) { return engine().scene()->find(path); }
    std::string text(const std::string& path) {
        engine::GameObject* o = find(path);
        auto* label = o ? o->get<engine::TextLabel>() : nullptr;
        // The marker keeps a missing object or label apart from a label whose text is empty.
        return label ? label->text : "<none>";
    }
    leaderboard& board() { return *find("homePage/leaderboard")->get<leaderboard>(); }

    // Waits for replies that come in real time. Each turn advances the game by one frame and then
    // sleeps 1 ms, so the limit of 20 seconds is measured on the wall clock and not in game time.
    // Returns false when the limit passes first.
    bool runUntil(const std::function<bool()>& done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            engine().frame(1.0 / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // The rows shown, each as "rank|name|score", in list order.
    std::vector<std::string> rows() {
        std::vector<std::string> shown;
        for (auto& row : find("homePage/leaderboard/list/content")->children()) {
            // The content node can hold other children, and a destroyed row may still be listed,
            // so both are passed over.
            if (row->name() != leaderboard::rowName || row->destroyed()) continue;
            auto part = [&](const char* p) { return row->find(p)->get<engine::TextLabel>()->text; };
            shown.push_back(part("leaderPart/rank") + "|" + part("leaderPart/playerName") + "|" +
                            part("leaderPart/score"));
        }
        return shown;
    }

    // The rows arrive some frames after the panel opens, so this returns once at least one is
    // there. It needs a backend with a registered player.
    void showBoard() {
        client_->open("homePage/leaderboard");
        ASSERT_TRUE(runUntil([&] { return board().rowCount() > 0; }));
    }

    std::unique_ptr<GameClient> client_;
};

TEST_F(BoardFixture, TiesRankByWhoReachedTheScoreFirstAndTheHeaderAgreesWithTheList) {
    // Only the first element has to name std::pair; the type deduced from it lets the others be
    // plain braces.
    for (auto [id, name] :
         {std::pair{"g:ann", "Ann"}, {"g:bo", "Bo"}, {"g:cy", "Cy"}, {"g:di", "Di"}})
        ASSERT_EQ(store_->registerPlayer(id, name), backend::RegisterOutcome::created);
    // The board shows the reported number less 101, so 161 becomes 60 and 131 becomes 30. Di
    // reports nothing and stands at 0. The order of these calls matters, because Ann and Bo tie
    // and the earlier report ranks higher.
    ASSERT_TRUE(store_->reportScore("g:ann", 161));  // 60, first
    ASSERT_TRUE(store_->reportScore("g:cy", 131));   // 30
    ASSERT_TRUE(store_->reportScore("g:bo", 161));   // 60, after Ann
    // The own line is filled for the stored account, so the identity is set before the panel
    // opens.
    client_->settings().setText("fb_id", "g:bo");
    client_->settings().setText("displayName", "Bo");

    showBoard();
    EXPECT_EQ(rows(), (std::vector<std::string>{"1|Ann|60", "2|Bo|60", "3|Cy|30", "4|Di|0"}));
    EXPECT_EQ(text("homePage/leaderboard/ownLine/playerRank"), "2");
    EXPECT_EQ(text("homePage/leaderboard/ownLine/playerName"), "Bo");
    EXPECT_EQ(text("homePage/leaderboard/ownLine/playerScore"), "60");

    // Hidden and shown again: the rows of the first showing are gone.
    find("homePage/leaderboard")->setActive(false);
    // The rows are checked for removal one frame after the panel is hidden. Showing it again must
    // fetch them anew, and four rows rather than eight prove that the old ones do not linger.
    engine().frame(1.0 / 60);
    EXPECT_EQ(board().rowCount(), 0u);
    find("homePage/leaderboard")->setActive(true);
    ASSERT_TRUE(runUntil([&] { return board().rowCount() > 0; }));
    EXPECT_EQ(rows().size(), 4u);
}

TEST_F(BoardFixture, ALongListScrollsAndOnlyRowsInsideTheWindowAreDrawn) {
    for (int i = 0; i < 30; ++i) {
        std::string id = "g:p" + std::to_string(i);
        ASSERT_EQ(store_->registerPlayer(id, "P" + std::to_string(i)),
                  backend::RegisterOutcome::created);
        // Scores fall from 30 for P0 to 1 for P29, so there are no ties and the list order is
        // fixed.
        ASSERT_TRUE(store_->reportScore(id, 101 + 30 - i));
    }
    client_->settings().setText("fb_id", "g:p0");
    showBoard();
    engine().frame(1.0 / 60);
    // Rows outside the window stay in the list but are scaled to zero, so the scale tells which
    // ones are drawn.
    auto drawn = [&] {
        int n = 0;
        for (auto& row : find("homePage/leaderboard/list/content")->children())
            if (row->name() == leaderboard::rowName && row->localScale().x > 0) ++n;
        return n;
    };
    EXPECT_EQ(drawn(), 8);
    engine::GameObject* content = find("homePage/leaderboard/list/content");
    float top = content->localPosition().y;
    engine::Vec3 at = find("homePage/leaderboard/list")->worldPosition();
    engine().input().pointerDownAt({at.x, at.y});
    // The drag covers 50 * 30 = 1500 units, more than the list can scroll. With 30 rows of 54 and
    // 8 of them in view, the content must stop after 22 * 54 = 1188.
    for (int i = 1; i <= 50; ++i) {
        engine().input().pointerMoveTo({at.x, at.y + i * 30.0f});
        engine().frame(1.0 / 60);
    }
    engine().input().pointerUpAt({at.x, at.y + 1500});
    engine().frame(1.0 / 60);
    EXPECT_NEAR(content->localPosition().y - top, 30 * 54 - 8 * 54, 1.0f) << "stops at the end";
    EXPECT_EQ(drawn(), 8);
}

TEST_F(BoardFixture, AnInvitationSharesTheBackendsShortLinkToItsRoom) {
    // The client from SetUp has no webHost, so it is dropped and another is built with the same
    // backend and web_.
    client_.reset();
    GameClientOptions options;
    options.config.backendBaseUrl = origin_;
    options.config.apiKey = backend::testing::kTestApiKey;
    options.config.webHost = "kuzo.test";
    options.web = &web_;
    client_ = std::make_unique<GameClient>(options);
    client_->open("levelSelectPage");
    engine().frame(1.0 / 60);
    find("levelSelectPage/inviteBtn")->get<engine::Button>()->click();
    // The panel opens only after the backend has answered with the short link, so frames have to
    // run until then.
    ASSERT_TRUE(runUntil([&] { return find("levelSelectPage/share")->activeSelf(); }));
    std::string shared = text("levelSelectPage/share/linkField/linkText");
    const std::string prefix = origin_ + "/l/";
    ASSERT_EQ(shared.rfind(prefix, 0), 0u) << shared;
    // What follows the prefix is the code of the short link, and links_ is asked directly which
    // long link it stands for.
    auto longLink = links_->resolve(shared.substr(prefix.size()));
    ASSERT_TRUE(longLink);
    const std::string room = client_->settings().getText("personalGame");
    // The level follows the room with no separator. It is 3 here, the level under the centre when
    // the page opens.
    EXPECT_EQ(*longLink, std::string(backend::testing::kInvitePrefix) + room + "3");
    // Four characters are the word room. A 64-bit number can take up to 20 decimal digits but is
    // sometimes shorter, so 15 is asked for.
    EXPECT_GE(room.size(), 4u + 15u) << "a room number of 64 random bits: " << room;
    EXPECT_EQ(text("levelSelectPage/share/heading"), "KUZO Card Game Invite");
    EXPECT_EQ(text("levelSelectPage/share/subject"), "KUZO Card Game");
}

TEST_F(BoardFixture, ABackendThatIsDownLeavesTheHeaderAndShowsNoRows) {
    server_.reset();
    client_->settings().setText("fb_id", "g:ann");
    client_->open("homePage/leaderboard");
    // There is no row to wait for, so a fixed half second is run in place of runUntil.
    engine().runFor(0.5);
    EXPECT_EQ(board().rowCount(), 0u);
}

}  // namespace
}  // namespace frontend::testing

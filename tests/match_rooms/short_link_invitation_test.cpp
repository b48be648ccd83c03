// An invitation shared as a short link: the inviter's level screen makes the link
// and has a real kuzo-backend shorten it; the friend's game is handed that short link (as
// `kuzo LINK` is), reads the invitation and joins; both meet in the inviter's personal room
// on a real kuzo-rooms server.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "frontend/game_client.h"
#include "frontend/level_scroll.h"
#include "frontend/share_sheet.h"
#include "match/room_connection.h"
#include "platform/link_resolve.h"
#include "platform/web_client_curl.h"
#include "room_test_clients.h"
#include "services/backend/api.h"
#include "services/backend/http_server.h"
#include "services/backend/sqlite_store.h"

namespace {

namespace fs = std::filesystem;
constexpr const char* kKey = "0a1b2c-3d4e5f-6a7b8c-9d0e1f-2a3b4c";

// Runs the backend, the room server and up to two game clients in one process, talking over real
// loopback connections. SetUp builds the backend, start() adds a client, and runUntil() drives the
// frames of all of them together.
class InvitationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        directory_ = fs::temp_directory_path() / ("kuzo-invite-" + std::to_string(::getpid()));
        fs::create_directories(directory_);
        store_ = std::make_unique<backend::SqliteStore>((directory_ / "players.sqlite").string());
        // The handler looks up api_ when a request comes, so the server can exist before the Api
        // does. It has to come first: the short links need origin_, which needs the server's port,
        // and the Api needs the links. start() comes last, once api_ is set.
        server_ = std::make_unique<backend::HttpServer>(
            backend::HttpServerOptions{"127.0.0.1", 0, 2, {}, {}, {}},
            [this](const backend::ApiRequest& request) { return api_->handle(request); });
        origin_ = "http://127.0.0.1:" + std::to_string(server_->port());
        links_ = std::make_unique<backend::ShortLinks>(
            *store_, backend::ShortLinkSettings{origin_, "https://kuzo.test/?invite/"});
        api_ = std::make_unique<backend::Api>(*store_, nullptr, kKey, 100, backend::AccountAccess{},
                                              links_.get());
        server_->start();
    }
    // The clients go first, while the room services and web_ they point to are still alive. The
    // server stops before its database directory is removed, and a failed removal is ignored
    // rather than thrown.
    void TearDown() override {
        for (auto& game : games_) game.client.reset();
        server_.reset();
        std::error_code ignored;
        fs::remove_all(directory_, ignored);
    }

    // Members are destroyed in reverse order, so client goes before the rooms it holds a raw
    // pointer to.
    struct Game {
        std::unique_ptr<engine::RoomService> rooms;
        std::unique_ptr<frontend::GameClient> client;
    };

    // Clients get a room service each but share web_. The seed follows the index, 11 for the first
    // and 12 for the second. The returned reference outlives growth of games_, since the vector
    // moves only the owning pointer.
    frontend::GameClient& start(const std::string& scene) {
        Game game;
        engine::ClientConfig config;
        config.roomsUrl = "ws://127.0.0.1:" + std::to_string(roomServer_.server.port());
        game.rooms = card::kuzo::quelmar::makeRoomService(config);
        frontend::GameClientOptions options;
        options.config.backendBaseUrl = origin_;
        options.config.dictionaryUrl = origin_;
        options.config.apiKey = kKey;
        options.config.webHost = "kuzo.test";
        options.config.roomsUrl = config.roomsUrl;
        options.seed = 11 + games_.size();
        options.web = &web_;
        options.rooms = game.rooms.get();
        game.client = std::make_unique<frontend::GameClient>(options);
        game.client->open(scene);
        games_.push_back(std::move(game));
        return *games_.back().client;
    }

    // Game time moves on 1/60 s per call while the thread sleeps just 300 microseconds, which
    // gives the server threads a chance to work between frames.
    void frame() {
        for (auto& game : games_) game.client->engine().frame(1.0 / 60);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    // Checks the condition before the first frame, so one that already holds runs none. The 20 s
    // limit is wall-clock time, not game time.
    bool runUntil(const std::function<bool()>& done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            frame();
        }
        return true;
    }

    // The index is the order of start() calls: here 0 is the inviter and 1 the friend.
    engine::RoomService& rooms(size_t i) { return *games_[i].rooms; }

    fs::path directory_;
    std::unique_ptr<backend::SqliteStore> store_;
    std::unique_ptr<backend::ShortLinks> links_;
    std::unique_ptr<backend::Api> api_;
    std::unique_ptr<backend::HttpServer> server_;
    std::string origin_;
    roomtest::ServerBackend roomServer_;
    engine::CurlWebClient web_;
    std::vector<Game> games_;
};

TEST_F(InvitationTest, AFriendOpeningTheShortLinkJoinsTheInvitersRoom) {
    frontend::GameClient& inviter = start("levelSelectPage");
    frame();
    // The carousel starts at level 3; the player has moved it to level 6.
    inviter.settings().setFloat("currentLevel", 6);
    auto* object = inviter.engine().scene()->find("levelSelectPage/levelScroll");
    auto* scroll = object ? object->get<levelScroll>() : nullptr;
    ASSERT_TRUE(scroll);
    scroll->inviteFriend();
    shareSheet* sheet = nullptr;
    ASSERT_TRUE(runUntil([&] {
        // The sheet is looked up anew each frame, and counts as ready only once it has text.
        auto* object = inviter.engine().scene()->find("levelSelectPage/share");
        sheet = object ? object->get<shareSheet>() : nullptr;
        return sheet && !sheet->text.empty();
    }));
    const std::string shortLink = sheet->text;
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    ASSERT_EQ(shortLink.rfind(origin_ + "/l/", 0), 0u) << shortLink;
    const std::string room = inviter.settings().getText("personalGame");
    ASSERT_EQ(room.rfind("room", 0), 0u);
    EXPECT_GE(room.size(), 4u + 15);  // 64 random bits: mostly 19 or 20 digits
    sheet->startMatch();
    ASSERT_TRUE(runUntil([&] { return rooms(0).inRoom(); }));
    EXPECT_EQ(rooms(0).roomName(), room);

    // The friend's game: `kuzo SHORTLINK` asks the backend where the short link leads.
    auto longLink = engine::resolveShortLink(shortLink);
    ASSERT_TRUE(longLink);
    // The level follows the room name without a separator: room123 at level 6 would end in
    // room1236.
    EXPECT_EQ(*longLink, "https://kuzo.test/?invite/" + room + "6");
    frontend::GameClient& invited = start("splashScreen");
    invited.deliverLink(*longLink);
    ASSERT_TRUE(runUntil([&] { return rooms(1).inRoom() && rooms(0).playerCount() == 2; }));
    EXPECT_EQ(rooms(1).roomName(), room);
    EXPECT_EQ(rooms(1).playerCount(), 2);
    // The test set level 6 only on the inviter, so here it must have come with the link.
    EXPECT_EQ(invited.settings().getFloat("currentLevel"), 6);
    EXPECT_EQ(invited.engine().sceneName(), "mainGame");
}

}  // namespace

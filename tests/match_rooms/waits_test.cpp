// Every wait before a match ends: a picture address that accepts and never answers, a
// creator that never answers the deal, a room service nobody answers at (a room nobody
// joins is in matchmaking_test.cpp). Each ends with the reason on screen and the way back to the
// level screen, or, for the picture, with the default picture and the match going on.
#include <atomic>
#include <boost/asio.hpp>

#include "match_clients.h"
#include "platform/web_client_curl.h"

namespace card::kuzo::quelmar {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// Accepts connections and reads what comes, but never answers.
class SilentServer {
  public:
    SilentServer() : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
        thread_ = std::thread([this] {
            while (!stop_) {
                auto socket = std::make_shared<tcp::socket>(io_);
                boost::system::error_code error;
                acceptor_.accept(*socket, error);
                if (!error) held_.push_back(socket);
            }
        });
    }
    ~SilentServer() {
        stop_ = true;
        boost::system::error_code ignored;
        tcp::socket wake(io_);
        wake.connect(acceptor_.local_endpoint(), ignored);
        thread_.join();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + path;
    }

  private:
    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::vector<std::shared_ptr<tcp::socket>> held_;  // the accept thread's only
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

class Waits : public MatchClients {
  protected:
    // The notice a phone shows when its match cannot go on, or "" while none is up.
    static std::string notice(Player& p) {
        return p.shown("matchNotice") ? p.text("matchNotice/title") : std::string();
    }
    // The notice's control leads to the level screen.
    void expectWayBack(Player& p) {
        p.scene().find("matchNotice/backBtn")->get<engine::Button>()->click();
        frame();
        EXPECT_EQ(p.client->engine().sceneName(), "levelSelectPage");
    }
};

TEST_P(Waits, APictureAddressThatNeverAnswersDelaysTheStartByAtMostItsLimit) {
    SilentServer silent;
    // The web client's own limit is far away, and the frames do not wait for downloads:
    // only the match screen's limit can end the wait.
    engine::CurlWebClient web(engine::CurlWebOptions{.downloadTimeoutSeconds = 600});
    useWeb(web);
    Player& ada = join({"Ada"});
    ASSERT_TRUE(runUntil([&] { return inRoom(ada, 1); }));
    Player& bo = join({"Bo", 3, "1", "", false, silent.url("/bo.png")});
    // The clients keep their web client; the frames stop waiting for its downloads.
    std::unique_ptr<CountedWeb> kept = std::move(web_);
    // Ada waits for Bo's picture at most 5 s, then plays the 3 + 5 s start sequence.
    const double limit = 5 + matchScreen::introSeconds + matchScreen::pointsSeconds + 1;
    ASSERT_TRUE(runUntil([&] { return ada.table().dealShown() && bo.table().dealShown(); }, limit));
    EXPECT_FALSE(ada.shown("matchNotice"));
    EXPECT_EQ(kept->inFlight(), 2) << "Bo's own picture and Ada's of Bo are still out";
    for (auto& p : players_) p->client.reset();  // before the web client they use
}

TEST_P(Waits, AJoinerWhoseCreatorNeverAnswersIsToldAndGoesBack) {
    Player& ada = join({"Ada"});
    ASSERT_TRUE(runUntil([&] { return inRoom(ada, 1); }));
    Player& bo = join({"Bo"});
    // Ada's phone stops (it never runs another frame): Bo's deal is never answered.
    bool told = false;
    for (double t = 0; t < Launcher::handshakeSeconds + 2 && !told; t += 1.0 / 60) {
        bo.client->engine().frame(1.0 / 60);
        told = !notice(bo).empty();
    }
    EXPECT_EQ(notice(bo), "Opponent not answering");
    EXPECT_FALSE(bo.table().dealShown());
    bo.client->engine().frame(1.0 / 60);
    EXPECT_FALSE(bo.rooms->inRoom()) << "it left the room";
    expectWayBack(bo);
}

// A phone whose room service is at `roomsUrl`: nothing listens there, or a server that never
// answers.
Player& lonePlayer(std::vector<std::unique_ptr<Player>>& players, const std::string& roomsUrl) {
    auto p = std::make_unique<Player>();
    engine::ClientConfig config;
    config.roomsUrl = roomsUrl;
    p->rooms = makeRoomService(config);
    frontend::GameClientOptions options;
    options.rooms = p->rooms.get();
    p->client = std::make_unique<frontend::GameClient>(options);
    p->client->open("mainGame");
    players.push_back(std::move(p));
    return *players.back();
}

TEST_P(Waits, ARoomServiceNobodyListensAtIsShownWithinFiveSecondsWithARetry) {
    Player& lone = lonePlayer(players_, "ws://127.0.0.1:1");
    ASSERT_TRUE(runUntil([&] { return !notice(lone).empty(); }, 5));
    EXPECT_EQ(notice(lone), "Can't reach the game server");
    EXPECT_TRUE(lone.shown("matchNotice/retryBtn"));
    // The match screen's status line no longer says that it connects.
    EXPECT_EQ(lone.text("matchScreen/infoText"), "");
    // Trying again starts the match screen over, and it is told again.
    lone.scene().find("matchNotice/retryBtn")->get<engine::Button>()->click();
    frame();
    EXPECT_EQ(lone.client->engine().sceneName(), "mainGame");
    EXPECT_TRUE(notice(lone).empty());
    ASSERT_TRUE(runUntil([&] { return !notice(lone).empty(); }, 5));
    EXPECT_EQ(notice(lone), "Can't reach the game server");
    expectWayBack(lone);
}

TEST_P(Waits, ARoomServiceThatNeverAnswersIsShownWithinFiveSeconds) {
    SilentServer silent;
    std::string url = silent.url("");
    url.replace(0, 4, "ws");
    Player& lone = lonePlayer(players_, url);
    ASSERT_TRUE(runUntil([&] { return !notice(lone).empty(); }, Launcher::connectSeconds + 0.5));
    EXPECT_LE(Launcher::connectSeconds, 5);
    EXPECT_EQ(notice(lone), "Can't reach the game server");
    EXPECT_TRUE(lone.shown("matchNotice/retryBtn"));
    EXPECT_FALSE(lone.shown("matchNotice/computerBtn"));
    expectWayBack(lone);
}

INSTANTIATE_TEST_SUITE_P(Rooms, Waits, ::testing::Values("hub"), backendName);

}  // namespace
}  // namespace card::kuzo::quelmar

// The match screen's picture downloads through the real web client from a picture server
// on a free loopback port: the signed-in player's own picture, and the opponent's picture
// named in the handshake, decoded into the picture slots.
#include <SDL.h>
#include <SDL_image.h>

#include <atomic>
#include <boost/asio.hpp>

#include "match_clients.h"
#include "platform/web_client_curl.h"

namespace card::kuzo::quelmar {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// A 3x2 PNG, made with SDL_image.
std::string smallPng() {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 3, 2, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 200, 10, 10, 255));
    std::vector<char> buffer(4096);
    SDL_RWops* out = SDL_RWFromMem(buffer.data(), static_cast<int>(buffer.size()));
    IMG_SavePNG_RW(s, out, 0);
    std::string png(buffer.data(), static_cast<size_t>(SDL_RWtell(out)));
    SDL_RWclose(out);
    SDL_FreeSurface(s);
    return png;
}

// Answers every GET with the same picture, one connection at a time.
class PictureServer {
  public:
    explicit PictureServer(std::string body)
        : body_(std::move(body)), acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
        thread_ = std::thread([this] { serve(); });
    }
    ~PictureServer() {
        stop_ = true;
        boost::system::error_code ignored;
        tcp::socket wake(io_);
        wake.connect(acceptor_.local_endpoint(), ignored);
        thread_.join();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + path;
    }
    std::atomic<int> served{0};

  private:
    void serve() {
        while (!stop_) {
            boost::system::error_code error;
            tcp::socket socket(io_);
            acceptor_.accept(socket, error);
            if (error || stop_) continue;
            asio::streambuf request;
            asio::read_until(socket, request, "\r\n\r\n", error);
            if (error) continue;
            std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                                 std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" +
                                 body_;
            asio::write(socket, asio::buffer(answer), error);
            ++served;
        }
    }
    std::string body_;
    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

const engine::Bitmap* bitmapOf(Player& p, const std::string& path) {
    engine::GameObject* o = p.scene().find(path);
    return o ? o->get<engine::Image>()->bitmap.get() : nullptr;
}

class Pictures : public MatchClients {
  protected:
    void SetUp() override {
        MatchClients::SetUp();
        useWeb(web);
    }
    engine::CurlWebClient web;
};

TEST_P(Pictures, OwnAndOpponentsPicturesLoadIntoTheirSlots) {
    PictureServer pictures(smallPng());
    Player& ada = join({"Ada"});
    ASSERT_TRUE(runUntil([&] { return inRoom(ada, 1); }));
    // Bo is signed in and has a picture; Ada is a guest without one ("noUrl").
    Player& bo = join({"Bo", 3, "1", "", false, pictures.url("/bo.png")});
    ASSERT_TRUE(runUntil([&] { return bitmapOf(bo, "matchScreen/profilePicDisc/profilePic"); }));
    EXPECT_TRUE(bo.shown("matchScreen/profilePicDisc/profilePic"));
    const engine::Bitmap* own = bitmapOf(bo, "matchScreen/player1CardImgDisc/player1CardImg");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->width, 3);
    EXPECT_EQ(own->height, 2);
    EXPECT_EQ(own->rgba[0], 200);

    // Ada's screen loads Bo's picture from the handshake before its start sequence.
    ASSERT_TRUE(runUntil(
        [&] { return bitmapOf(ada, "matchScreen/player2CardImgDisc/player2CardImg") != nullptr; }));
    EXPECT_NE(bitmapOf(ada, "matchScreen/oppProfilePicDisc/oppProfilePic"), nullptr);
    EXPECT_EQ(bitmapOf(bo, "matchScreen/player2CardImgDisc/player2CardImg"), nullptr)
        << "Ada sent noUrl";
    ASSERT_TRUE(runUntil([&] { return ada.table().dealShown() && bo.table().dealShown(); }, 9));
}

INSTANTIATE_TEST_SUITE_P(Rooms, Pictures, ::testing::Values("hub"), backendName);

}  // namespace
}  // namespace card::kuzo::quelmar

// Requests that HTTP or the server's limits refuse, sent byte for byte over a real socket:
// each is answered with its status and a JSON error, the connection then ends, and the
// server goes on serving with its store untouched.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "account/backend_api.h"
#include "account/collectables.h"
#include "tests/services/backend/backend_fixture.h"
#include "tests/services/backend/raw_http.h"

namespace backend::testing {
namespace {

// Adds raw request text to the fixture, because a normal client would refuse to send, or would
// repair, much of what is tested here.
class HttpRefusalsTest : public BackendFixture {
  protected:
    // Builds a POST with the host and a valid api key, so a refusal comes from what the case adds.
    // Each extra field must bring its own line end; the blank line after them is added here. No
    // Content-Length is worked out from the body: a case that sends one states the length itself,
    // right or wrong.
    std::string request(const std::string& target, const std::string& extraFields = {},
                        const std::string& body = {}) {
        return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\napi-key: " + kTestApiKey +
               "\r\n" + extraFields + "\r\n" + body;
    }
    // The padding is a further query parameter: it makes the target longer without changing which
    // player is asked for.
    std::string infoTarget(const std::string& padding = {}) {
        return std::string(kPlayersPath) + "getplayer-info?id=p1" +
               (padding.empty() ? "" : "&padding=" + padding);
    }
};

// Sends each bad request on a connection of its own and checks status, JSON body and close, then
// reads p1 back to see that the stored data is as it was.
TEST_F(HttpRefusalsTest, EveryBadRequestIsAnsweredWithItsStatusThenClosed) {
    account::CollectablesRecord record{"p1", "1,0,0,0,0,0,0,0,0,0,", "2", "0", "0", "3", "1", "9",
                                       "4"};
    registerDirectly("p1", "Ann");
    ASSERT_TRUE(callAs("p1", account::collectablesUploadUrl(baseUrl_, record)).ok);

    // Taken from the server's own defaults, so the two cases at the edge of the request line move
    // along if the limit changes.
    const RequestLimits limits;
    // A request line of exactly the limit: method, target, version and the line end.
    const size_t roomForTarget = limits.requestLineBytes - std::string("POST  HTTP/1.1\r\n").size();
    // infoTarget("x") already counts one x, hence the + 1. With room for 100 bytes and
    // infoTarget("x") 40 bytes long, the padding is 61, and 39 + 61 fills the 100 exactly.
    const std::string longest =
        infoTarget(std::string(roomForTarget - infoTarget("x").size() + 1, 'x'));
    ASSERT_EQ(longest.size(), roomForTarget);
    std::string manyFields;
    // The fields are tiny, 1040 bytes in all, so it is their number that gets them refused and not
    // their size.
    for (int i = 0; i < 70; ++i) manyFields += "X-Field-" + std::to_string(i) + ": 1\r\n";

    struct Case {
        const char* what;
        std::string bytes;
        int status;
    };
    // "Content-Length: 9000" comes without a body, so it has to be refused on the header alone.
    // The chunk size 2710 is hexadecimal for the 10000 bytes that follow. Two lengths are refused
    // even when they agree, and so is a length beside chunked, since both leave it open where the
    // body ends. The binary case gives its length of 11 because the bytes include zeros, at which
    // a plain C string would stop.
    const Case cases[] = {
        {"request line at the limit", request(longest, "Connection: close\r\n"), 200},
        {"request line one byte over", request(longest + "x"), 414},
        {"request line of 64 KiB", request(infoTarget(std::string(64 * 1024, 'x'))), 414},
        {"request line without an end", "POST /" + std::string(40 * 1024, 'a'), 414},
        {"too many fields", request(infoTarget(), manyFields), 431},
        {"one field over the limit",
         request(infoTarget(), "X-Big: " + std::string(9000, 'b') + "\r\n"), 431},
        {"fields far over the limit",
         request(infoTarget(), "X-Big: " + std::string(40 * 1024, 'b') + "\r\n"), 431},
        {"declared body over the limit", request(infoTarget(), "Content-Length: 9000\r\n"), 413},
        {"sent body over the limit",
         request(infoTarget(), "Content-Length: 20000\r\n", std::string(20000, 'P')), 413},
        {"chunked body over the limit",
         request(infoTarget(), "Transfer-Encoding: chunked\r\n",
                 "2710\r\n" + std::string(10000, 'P') + "\r\n0\r\n\r\n"),
         413},
        {"Content-Length not a number", request(infoTarget(), "Content-Length: four\r\n"), 400},
        {"negative Content-Length", request(infoTarget(), "Content-Length: -4\r\n"), 400},
        {"Content-Length given twice",
         request(infoTarget(), "Content-Length: 4\r\nContent-Length: 4\r\n", "POST"), 400},
        {"Content-Length listed twice", request(infoTarget(), "Content-Length: 4, 4\r\n", "POST"),
         400},
        {"Content-Lengths that differ",
         request(infoTarget(), "Content-Length: 4\r\nContent-Length: 5\r\n", "POST"), 400},
        {"Content-Length with chunked",
         request(infoTarget(), "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n", "POST"), 400},
        {"garbage request line", "HELLO\r\n\r\n", 400},
        {"binary garbage", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11), 400},
        {"no version", "GET /\r\n\r\n", 400},
        {"HTTP/2.0", "GET / HTTP/2.0\r\nHost: x\r\n\r\n", 400},
        {"HTTP/1.2", "GET / HTTP/1.2\r\nHost: x\r\n\r\n", 400},
        {"HTTP/0.9", "GET / HTTP/0.9\r\nHost: x\r\n\r\n", 400},
        {"not HTTP", "GET / SPDY/1.1\r\nHost: x\r\n\r\n", 400},
        {"bare line feeds", "GET / HTTP/1.1\nHost: x\n\n", 400},
        {"space in a field name", request(infoTarget(), "Bad Name: 1\r\n"), 400},
    };
    for (const Case& c : cases) {
        RawConnection connection(server_->port());
        ASSERT_TRUE(connection.connected()) << c.what;
        connection.send(c.bytes);  // the server may refuse before all of it is taken
        // Reading goes on to the end of the connection, so this also waits for the server to close
        // it.
        std::string answer = connection.readToEnd();
        EXPECT_EQ(statusOf(answer), c.status) << c.what << ": " << answer.substr(0, 200);
        EXPECT_TRUE(connection.closedByPeer()) << c.what;
        // The one accepted request asked for the close itself; what follows is about the shape of
        // a refusal.
        if (c.status == 200) continue;
        EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << c.what;
        // With exceptions turned off, a body that isn't JSON gives a value that is no object, so
        // the next line reports the case by name instead of the test ending in a throw.
        auto body = nlohmann::json::parse(bodyOf(answer), nullptr, false);
        ASSERT_TRUE(body.is_object()) << c.what << ": " << answer;
        EXPECT_EQ(body["statusCode"], c.status) << c.what;
        EXPECT_TRUE(body["message"].is_string()) << c.what;
    }

    // Still serving, and nothing was changed by what it refused.
    auto info = call(baseUrl_ + "getplayer-info?id=p1");
    EXPECT_EQ(info.status, 200) << info.text;
    EXPECT_EQ(store_->findPlayer("p1")->name, "Ann");
    // Position 1 is the second value after the id in the record uploaded at the start, "2".
    EXPECT_EQ(store_->collectables("p1")->at(1), "2");
}

// Sends the refusals' longest kind of request through the client the game uses: the status line
// becomes the error text, and the JSON body is still there to read.
TEST_F(HttpRefusalsTest, TheGameClientSeesARefusalAsAFailedCall) {
    auto tooLong = call(baseUrl_ + "getplayer-info?id=p1&padding=" + std::string(20000, 'x'));
    EXPECT_FALSE(tooLong.ok);
    EXPECT_EQ(tooLong.status, 414);
    EXPECT_EQ(tooLong.error, "HTTP/1.1 414 URI Too Long");
    EXPECT_NE(tooLong.text.find("\"statusCode\":414,"), std::string::npos) << tooLong.text;
    // Long but within the limit: it arrives and the endpoint answers it.
    auto longest = call(baseUrl_ + "getplayer-info?id=p1&padding=" + std::string(15000, 'x'));
    EXPECT_EQ(longest.status, 404) << longest.text;  // p1 is not registered
}

// Three connections go quiet at different points: in the middle of a request, before one, and
// after one was answered. Only the first has a request to answer.
TEST_F(HttpRefusalsTest, ARequestThatStopsArrivingIsAnswered408AndASilentOneJustClosed) {
    HttpServerOptions options{"127.0.0.1", 0, 2, {}, {}, {}};
    // Short, because each of the three connections below has to sit out the whole timeout.
    options.idleTimeout = std::chrono::milliseconds(200);
    // A second server in front of the fixture's Api. It takes the plain pointer; the fixture owns
    // the Api and outlives this local server.
    HttpServer server(options, [api = api_.get()](const ApiRequest& r) { return api->handle(r); });
    server.start();

    RawConnection stalled(server.port());
    // Stops in the middle of a field name, so the server has part of a request and can never
    // complete it.
    ASSERT_TRUE(stalled.send("POST " + infoTarget() + " HTTP/1.1\r\nHost: 127.0.0.1\r\napi-"));
    std::string answer = stalled.readToEnd();
    EXPECT_EQ(statusOf(answer), 408) << answer;
    EXPECT_NE(bodyOf(answer).find("\"statusCode\":408,"), std::string::npos) << answer;
    EXPECT_TRUE(stalled.closedByPeer());

    RawConnection silent(server.port());
    // Nothing was sent, so there is no request for a 408 to answer: the connection must end
    // without a single byte.
    EXPECT_EQ(silent.readToEnd(), "");
    EXPECT_TRUE(silent.closedByPeer());

    // A kept-alive connection that was answered and then says nothing is closed quietly too.
    RawConnection kept(server.port());
    ASSERT_TRUE(kept.send(request(infoTarget())));
    // Reads just one answer, since the connection stays open after it and reading to the end would
    // take in the timeout too.
    std::string first = kept.readAnswer();
    EXPECT_EQ(statusOf(first), 404);
    EXPECT_EQ(kept.readToEnd(), "");
    EXPECT_TRUE(kept.closedByPeer());
}

// Keeps one connection open while another is refused, to show that a refusal ends its own
// connection and no other.
TEST_F(HttpRefusalsTest, AKeptAliveConnectionIsServedAfterItsNeighbourIsRefused) {
    RawConnection kept(server_->port());
    ASSERT_TRUE(kept.send(request(infoTarget())));
    EXPECT_EQ(statusOf(kept.readAnswer()), 404);
    RawConnection refused(server_->port());
    // The result of send is ignored: the server may refuse and close before it has taken all 20000
    // bytes of padding.
    refused.send(request(infoTarget(std::string(20000, 'x'))));
    EXPECT_EQ(statusOf(refused.readToEnd()), 414);
    ASSERT_TRUE(kept.send(request(infoTarget())));
    // The 404 is the endpoint's answer for a player that isn't registered, so the second request
    // on the old connection got all the way through.
    EXPECT_EQ(statusOf(kept.readAnswer()), 404);
}

}  // namespace
}  // namespace backend::testing

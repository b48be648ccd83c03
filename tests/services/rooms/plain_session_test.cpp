// kuzo-rooms' own WebSocket framing on plain connections, from the bytes on the wire: the
// upgrade, frames that arrive with it, fragments and pings, the faults that close a
// connection, and calls that keep their order while a joiner moves to its room's thread.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <boost/asio.hpp>
#include <regex>
#include <thread>

#include "raw_client.h"
#include "room_test_clients.h"
#include "services/rooms/ws_frames.h"
#include "wire_client.h"

namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using rooms::ws::Opcode;
using roomtest::WireClient;

TEST(PlainWebSocket, UpgradeIsCheckedAndFramesMaySitRightBehindIt) {
    roomtest::ServerBackend backend;
    WireClient oldVersion(backend.server.port());
    oldVersion.write(WireClient::upgrade("8"));
    std::string refused = oldVersion.readHead();
    EXPECT_EQ(refused.rfind("HTTP/1.1 426", 0), 0u) << refused;
    EXPECT_NE(refused.find("Sec-WebSocket-Version: 13"), std::string::npos);

    WireClient badKey(backend.server.port());
    badKey.write(WireClient::upgrade("13", "short"));
    EXPECT_EQ(badKey.readHead().rfind("HTTP/1.1 400", 0), 0u);

    // The hello travels in the same packet as the upgrade.
    WireClient eager(backend.server.port());
    eager.write(WireClient::upgrade() + WireClient::text(R"({"op":"hello","version":"1"})"));
    std::string head = eager.readHead();
    EXPECT_EQ(head.rfind("HTTP/1.1 101", 0), 0u) << head;
    EXPECT_NE(head.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo="), std::string::npos);
    auto connected = eager.readFrame();
    ASSERT_TRUE(connected);
    EXPECT_NE(connected->payload.find("connected"), std::string::npos);

    // So may a close: it is answered, and the connection ends.
    WireClient brief(backend.server.port());
    brief.write(WireClient::upgrade() + WireClient::frame(0x88, std::string("\x03\xE8", 2)));
    brief.readHead();
    EXPECT_EQ(brief.closeCode(), 1000);
    EXPECT_TRUE(brief.endedByServer());
}

TEST(PlainWebSocket, FragmentsPingsAndACloseFollowTheWebSocketRules) {
    roomtest::ServerBackend backend;
    WireClient client(backend.server.port());
    client.write(WireClient::upgrade());
    client.readHead();
    // One message in three fragments with a ping between them.
    client.write(WireClient::frame(0x01, R"({"op":"he)") + WireClient::frame(0x89, "beat") +
                 WireClient::frame(0x00, R"(llo","vers)") +
                 WireClient::frame(0x80, R"(ion":"1"})"));
    auto pong = client.readFrame();
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->opcode, Opcode::pong);
    EXPECT_EQ(pong->payload, "beat");
    auto connected = client.readFrame();
    ASSERT_TRUE(connected);
    EXPECT_NE(connected->payload.find("connected"), std::string::npos);

    client.write(WireClient::frame(0x88, std::string("\x03\xE8", 2) + "bye"));
    EXPECT_EQ(client.closeCode(), 1000);
    EXPECT_TRUE(client.endedByServer());
}

TEST(PlainWebSocket, FramesThatBreakTheRulesCloseWithTheirCode) {
    roomtest::ServerBackend backend;
    struct Case {
        const char* what;
        std::string bytes;
        int code;
    };
    const Case cases[] = {
        {"unmasked", WireClient::frame(0x81, R"({"op":"ping"})", false), 1002},
        {"reserved bit", WireClient::frame(0xC1, R"({"op":"ping"})"), 1002},
        {"unknown opcode", WireClient::frame(0x83, "x"), 1002},
        {"continuation first", WireClient::frame(0x80, "x"), 1002},
        {"not UTF-8", WireClient::text("\xC0\xAF"), 1007},
        // Only the header of a 1 MiB frame: the length alone decides.
        {"far too large", std::string("\x81\xFF\0\0\0\0\0\x10\0\0....", 14), 1009},
    };
    for (const Case& c : cases) {
        WireClient client(backend.server.port());
        client.write(WireClient::upgrade());
        client.readHead();
        client.write(c.bytes);
        EXPECT_EQ(client.closeCode(), c.code) << c.what;
        EXPECT_TRUE(client.endedByServer()) << c.what;
    }
}

// Reads calls "<tag><n>" until `last` of `tag` came; returns the numbers of `tag` in order.
std::vector<int> callsOf(roomtest::RawClient& client, char tag, int last) {
    static const std::regex call(R"re("args":\["([a-z])(\d+)"\])re");
    std::vector<int> seen;
    while (seen.empty() || seen.back() != last) {
        auto frame = client.read();
        if (!frame) break;
        std::smatch found;
        if (!std::regex_search(*frame, found, call) || found[1].str()[0] != tag) continue;
        seen.push_back(std::stoi(found[2].str()));
    }
    return seen;
}

bool consecutive(const std::vector<int>& numbers, int last) {
    if (numbers.empty() || numbers.back() != last) return false;
    for (std::size_t i = 1; i < numbers.size(); ++i) {
        if (numbers[i] != numbers[i - 1] + 1) return false;
    }
    return true;
}

TEST(PlainWebSocket, CallsKeepTheirOrderWhileAJoinerMovesToItsRoomsThread) {
    rooms::ServerConfig config = roomtest::ServerBackend::testConfig();
    config.framesPerSecond = 100000;
    config.frameBurst = 100000;
    roomtest::ServerBackend backend(config);
    auto call = [](char tag, int n) {
        return R"({"op":"call","name":"seq","args":[")" + std::string(1, tag) + std::to_string(n) +
               "\"]}";
    };
    // Connections are spread over the threads in turn, so creator and joiner start apart.
    for (int room = 0; room < 4; ++room) {
        roomtest::RawClient creator(backend.server.port());
        roomtest::RawClient joiner(backend.server.port());
        std::string name = "order-" + std::to_string(room);
        creator.send(R"({"op":"hello","version":"1"})");
        creator.send(R"({"op":"create","name":")" + name + R"("})");
        ASSERT_TRUE(creator.readUntil("\"ev\":\"joined\""));

        // The creator calls on until the joiner is surely in: 200 calls sent after the
        // joiner had its answer. A call counts only when the answer was there before it was
        // sent; one sent just before may still reach the server ahead of the join.
        std::atomic<bool> joined{false};
        int lastSent = -1;
        std::thread sender([&] {
            for (int n = 0, after = 0; after < 200 && n < 100000; ++n) {
                bool afterJoin = joined;
                creator.send(call('c', n));
                lastSent = n;
                if (afterJoin) ++after;
                if (n % 10 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        joiner.send(R"({"op":"hello","version":"1"})");
        joiner.send(R"({"op":"join","name":")" + name + R"("})");
        for (int n = 0; n < 100; ++n) joiner.send(call('j', n));
        EXPECT_TRUE(joiner.readUntil("\"ev\":\"joined\""));
        joined = true;
        sender.join();
        std::vector<int> fromCreator = callsOf(joiner, 'c', lastSent);

        // The joiner sees an unbroken tail of the creator's calls, the creator all of the
        // joiner's, each in the order sent.
        EXPECT_GE(fromCreator.size(), 200u) << "room " << room;
        EXPECT_TRUE(consecutive(fromCreator, lastSent)) << "room " << room;
        std::vector<int> fromJoiner = callsOf(creator, 'j', 99);
        EXPECT_EQ(fromJoiner.size(), 100u) << "room " << room;
        EXPECT_TRUE(consecutive(fromJoiner, 99)) << "room " << room;
    }
}

}  // namespace

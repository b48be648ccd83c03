// kuzo-rooms for real on a free loopback port: outside input, load, operating behaviour.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <set>

#include "raw_client.h"
#include "room_test_clients.h"

namespace {

using roomtest::RawClient;
using roomtest::RecordingClient;

engine::RoomOptions gameRoom() {
    engine::RoomOptions options;
    options.customProperties = {{"level", "3"}};
    options.lobbyProperties = {"level"};
    return options;
}

// Two engine clients in one room: the match that must go on beside misbehaving clients.
struct Match {
    explicit Match(roomtest::ServerBackend& backend)
        : a(backend.makeService()), b(backend.makeService()) {
        a.service->connect({"1", "Ann"});
        b.service->connect({"1", "Bob"});
        EXPECT_TRUE(pump([&] { return a.service->isConnected() && b.service->isConnected(); }));
        a.service->createRoom("match-room", gameRoom());
        EXPECT_TRUE(pump([&] { return a.service->inRoom(); }));
        b.service->joinRoom("match-room");
        EXPECT_TRUE(pump([&] { return a.service->playerCount() == 2 && b.service->inRoom(); }));
    }
    bool pump(const std::function<bool()>& done) { return roomtest::pumpUntil({&a, &b}, done); }
    // One turn's worth of calls each way, all seen by both members.
    bool exchange(int turn) {
        std::size_t before = a.calls.size();
        a.service->sendCall("dropCardReceiver", {"Card_A", std::to_string(turn)});
        b.service->sendCall("pullDiscard", {std::to_string(turn)});
        return pump([&] { return a.calls.size() == before + 2 && b.calls.size() == before + 2; });
    }
    RecordingClient a;
    RecordingClient b;
};

int errorCode(const std::optional<std::string>& frame) {
    if (!frame || frame->find("\"ev\":\"error\"") == std::string::npos) return -1;
    auto at = frame->find("\"code\":");
    return at == std::string::npos ? -1 : std::stoi(frame->substr(at + 7));
}

TEST(RoomsServer, MalformedFramesAreAnsweredWithErrorsWhileAMatchGoesOn) {
    rooms::ServerConfig config = roomtest::ServerBackend::testConfig();
    config.maxBadFrames = 100;  // this test wants every answer, not the drop
    roomtest::ServerBackend backend(config);
    Match match(backend);

    RawClient early(backend.server.port());
    early.send(R"({"op":"ping"})");
    EXPECT_EQ(errorCode(early.read()), 106);  // hello must come first

    RawClient raw(backend.server.port());
    raw.send(R"({"op":"hello","version":"1","nickname":"Mal"})");
    ASSERT_TRUE(raw.readUntil("connected"));

    struct Case {
        const char* what;
        std::string frame;
        int code;
    };
    const Case cases[] = {
        {"not JSON", "this is not json", 100},
        {"truncated JSON", R"({"op":"call","name":)", 100},
        {"not an object", "[1,2,3]", 101},
        {"op not a string", R"({"op":5})", 101},
        {"no op", R"({"name":"x"})", 101},
        {"unknown op", R"({"op":"teleport"})", 102},
        {"name of wrong type", R"({"op":"join","name":7})", 101},
        {"name too long", R"({"op":"join","name":")" + std::string(200, 'n') + "\"}", 104},
        {"control character in name", R"({"op":"create","name":"a\u0007b"})", 104},
        {"maximum as text", R"({"op":"create","maxPlayers":"2"})", 101},
        {"maximum out of range", R"({"op":"create","maxPlayers":500})", 104},
        {"properties not an object", R"({"op":"joinRandom","expected":["level"]})", 101},
        {"property value not text", R"({"op":"joinRandom","expected":{"level":3}})", 101},
        {"argument not text", R"({"op":"call","name":"x","args":[1]})", 101},
        {"call outside a room", R"({"op":"call","name":"x","args":["a"]})", 105},
        {"hello twice", R"({"op":"hello","version":"1"})", 106},
        {"huge frame", R"({"op":"call","name":"x","args":[")" + std::string(40000, 'a') + "\"]}",
         103},
    };
    int turn = 0;
    for (const Case& c : cases) {
        raw.send(c.frame);
        EXPECT_EQ(errorCode(raw.read()), c.code) << c.what;
        EXPECT_TRUE(match.exchange(++turn)) << "match stalled after: " << c.what;
    }
    std::string tooMany = R"({"op":"call","name":"x","args":[)";
    for (int i = 0; i < 40; ++i) tooMany += std::string(i ? "," : "") + "\"a\"";
    raw.send(tooMany + "]}");
    EXPECT_EQ(errorCode(raw.read()), 104);
    raw.sendBinary("\x01\x02");
    EXPECT_EQ(errorCode(raw.read()), 101);

    // Nothing of it reached the match; it is still two players.
    for (const auto& call : match.a.calls) EXPECT_NE(call.name, "x");
    EXPECT_EQ(match.a.service->playerCount(), 2);
    EXPECT_TRUE(match.exchange(++turn));
}

TEST(RoomsServer, FramesFarOverTheLimitCloseTheConnection) {
    roomtest::ServerBackend backend;
    RawClient raw(backend.server.port());
    raw.send(std::string(200 * 1024, 'x'));
    EXPECT_TRUE(raw.closedByServer());
}

TEST(RoomsServer, ClientThatKeepsSendingBadFramesIsDropped) {
    roomtest::ServerBackend backend;  // 10 bad frames a minute are tolerated
    RawClient raw(backend.server.port());
    for (int i = 0; i < 12; ++i) raw.send("garbage");
    EXPECT_TRUE(raw.closedByServer());
}

TEST(RoomsServer, FloodingClientIsDropped) {
    rooms::ServerConfig config = roomtest::ServerBackend::testConfig();
    config.framesPerSecond = 10;
    config.frameBurst = 20;
    roomtest::ServerBackend backend(config);
    RawClient raw(backend.server.port());
    raw.send(R"({"op":"hello","version":"1"})");
    for (int i = 0; i < 100; ++i) raw.send(R"({"op":"ping"})");
    EXPECT_TRUE(raw.readUntil("\"code\":107"));
    EXPECT_TRUE(raw.closedByServer());
}

TEST(RoomsServer, IdleConnectionIsClosedAndPingingClientsStay) {
    rooms::ServerConfig config = roomtest::ServerBackend::testConfig();
    config.idleTimeoutSeconds = 0.5;
    roomtest::ServerBackend backend(config);
    RawClient silent(backend.server.port());
    silent.send(R"({"op":"hello","version":"1"})");

    RecordingClient talker(std::make_unique<engine::WsRoomService>(
        engine::WsRoomAddress{"127.0.0.1", backend.server.port(), "/"}, engine::WsRoomTrust{},
        engine::WsRoomTiming{.pingAfterSilenceSeconds = 0.1}));
    talker.service->connect({"1", "Ann"});
    EXPECT_TRUE(silent.closedByServer(std::chrono::seconds(5)));
    RawClient pinger(backend.server.port());  // WebSocket pings only
    for (int i = 0; i < 8; ++i) {
        pinger.ping();
        roomtest::pumpUntil(
            {&talker}, [] { return false; }, std::chrono::milliseconds(100));
    }
    pinger.send(R"({"op":"hello","version":"1"})");
    EXPECT_TRUE(pinger.readUntil("connected"));
    EXPECT_TRUE(talker.service->isConnected());
    EXPECT_FALSE(talker.heard("disconnected"));
}

// A bare TCP client that never sends its upgrade request.
class SilentSocket {
  public:
    explicit SilentSocket(unsigned short port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        timeval limit{5, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    ~SilentSocket() { close(fd_); }
    bool connected() const { return connected_; }
    // True when the server closes it before the receive time-out.
    bool closedByServer() {
        char byte = 0;
        return recv(fd_, &byte, 1, 0) == 0;
    }

  private:
    int fd_;
    bool connected_ = false;
};

TEST(RoomsServer, PastTheIdleMaximumTheOldestUnupgradedConnectionsAreClosed) {
    rooms::ServerConfig config = roomtest::ServerBackend::testConfig();
    config.maxIdleConnections = 10;
    roomtest::ServerBackend backend(config);
    RawClient member(backend.server.port());  // upgraded: not idle in this sense
    member.send(R"({"op":"hello","version":"1"})");
    ASSERT_TRUE(member.readUntil("connected"));

    std::vector<std::unique_ptr<SilentSocket>> silent;
    for (int i = 0; i < 25; ++i) {
        silent.push_back(std::make_unique<SilentSocket>(backend.server.port()));
        ASSERT_TRUE(silent.back()->connected());
    }
    // The server may take the connections in any order; the first ones wait longest.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(silent[std::size_t(i)]->closedByServer()) << i;
    EXPECT_TRUE(roomtest::pumpUntil({}, [&] { return backend.server.stats().connections == 11; }))
        << backend.server.stats().connections;
    member.send(R"({"op":"ping"})");
    EXPECT_TRUE(member.readUntil("pong"));
}

TEST(RoomsServer, HealthIsAnsweredOnTheSamePort) {
    roomtest::ServerBackend backend;
    std::string health = roomtest::httpGet(backend.server.port(), "/healthz");
    EXPECT_EQ(health.substr(0, 4), "200 ");
    EXPECT_NE(health.find("\"status\":\"ok\""), std::string::npos);
    EXPECT_EQ(roomtest::httpGet(backend.server.port(), "/nothing").substr(0, 4), "404 ");
}

TEST(RoomsServer, ShutdownTellsMembersThenClosesCleanly) {
    auto backend = std::make_unique<roomtest::ServerBackend>();
    Match match(*backend);
    RawClient raw(backend->server.port());
    raw.send(R"({"op":"hello","version":"1"})");
    raw.send(R"({"op":"join","name":"match-room"})");  // full: joinFailed, stays connected
    ASSERT_TRUE(raw.readUntil("joinFailed"));

    backend->server.shutdown();
    EXPECT_TRUE(raw.readUntil("\"ev\":\"shutdown\""));
    EXPECT_TRUE(raw.closedByServer());
    EXPECT_TRUE(
        match.pump([&] { return match.a.heard("disconnected") && match.b.heard("disconnected"); }));
    backend.reset();  // run() has returned: the join in the destructor completes
}

TEST(RoomsServer, TwoHundredClientsSearchingAtOnceEndInAHundredRoomsOfTwo) {
    roomtest::ServerBackend backend;
    std::vector<std::unique_ptr<RecordingClient>> clients;
    std::vector<RecordingClient*> all;
    for (int i = 0; i < 200; ++i) {
        clients.push_back(std::make_unique<RecordingClient>(backend.makeService()));
        all.push_back(clients.back().get());
        all.back()->service->connect({"1", "p" + std::to_string(i)});
    }
    auto everyone = [&](auto predicate) {
        return [&all, predicate] {
            for (RecordingClient* c : all) {
                if (!predicate(*c)) return false;
            }
            return true;
        };
    };
    ASSERT_TRUE(roomtest::pumpUntil(
        all, everyone([](RecordingClient& c) { return c.service->isConnected(); }),
        std::chrono::seconds(20)));
    for (RecordingClient* c : all) {
        ASSERT_TRUE(c->service->joinRandomOrCreateRoom({{"level", "3"}}, gameRoom()));
    }
    ASSERT_TRUE(roomtest::pumpUntil(
        all, everyone([](RecordingClient& c) { return c.service->playerCount() == 2; }),
        std::chrono::seconds(20)));

    std::map<std::string, std::set<std::string>> rooms;
    for (RecordingClient* c : all) rooms[c->service->roomName()].insert(c->service->nickname());
    EXPECT_EQ(rooms.size(), 100u);
    for (const auto& [name, members] : rooms) EXPECT_EQ(members.size(), 2u) << name;
    EXPECT_EQ(backend.server.stats().rooms, 100u);
}

}  // namespace

TEST(RoomsServer, ARequestTheServerRefusesReachesTheGameAsAFailureItKnows) {
    rooms::ServerConfig config = roomtest::ServerBackend::testConfig();
    config.limits.maxRoomNameBytes = 8;  // stricter than the client's own bound
    roomtest::ServerBackend backend(config);
    RecordingClient client(backend.makeService());
    client.service->connect({"1", "Ann"});
    ASSERT_TRUE(roomtest::pumpUntil({&client}, [&] { return client.heard("connected"); }));
    client.service->joinRoom("a-long-room-name");
    ASSERT_TRUE(roomtest::pumpUntil(
        {&client}, [&] { return !client.last().empty() && client.last() != "connected"; }));
    EXPECT_EQ(client.last(), "joinFailed:" + std::to_string(engine::roomError::badRequest));
}

// kuzo-rooms for real: a member whose connection drops keeps its place for the grace period
// and, coming back with its token, gets every room frame it missed; a goodbye (a close
// frame, even one whose TCP side then stays open) still leaves at once.
#include <gtest/gtest.h>

#include <memory>

#include "raw_client.h"
#include "room_test_clients.h"
#include "tcp_cut.h"
#include "wire_client.h"

namespace {

using roomtest::numberField;
using roomtest::RawClient;
using roomtest::textField;
using roomtest::WireClient;

rooms::ServerConfig withGrace(double seconds) {
    rooms::ServerConfig config = roomtest::ServerBackend::testConfig();
    config.reconnectGraceSeconds = seconds;
    return config;
}

// Ann created room "r", Bob joined it; Bob's token and the last sequence number he saw.
struct Room {
    explicit Room(roomtest::ServerBackend& backend) : port(backend.server.port()) {
        ann = std::make_unique<RawClient>(port);
        ann->send(R"({"op":"hello","version":"1","nickname":"Ann"})");
        ann->send(R"({"op":"create","name":"r"})");
        EXPECT_TRUE(ann->readUntil(R"("ev":"joined")"));
        bob = std::make_unique<RawClient>(port);
        bob->send(R"({"op":"hello","version":"1","nickname":"Bob"})");
        bob->send(R"({"op":"join","name":"r"})");
        auto joined = bob->readUntil(R"("ev":"joined")");
        EXPECT_TRUE(joined);
        token = textField(joined.value_or(""), "resumeToken");
        seen = numberField(joined.value_or(""), "seq");
        EXPECT_TRUE(ann->readUntil("playerEntered"));
    }
    std::unique_ptr<RawClient> comeBack(long long lastSeen) {
        auto client = std::make_unique<RawClient>(port);
        client->send(R"({"op":"hello","version":"1","nickname":"Bob"})");
        client->send(R"({"op":"resume","token":")" + token + R"(","seq":)" +
                     std::to_string(lastSeen) + "}");
        return client;
    }
    unsigned short port;
    std::unique_ptr<RawClient> ann;
    std::unique_ptr<RawClient> bob;
    std::string token;
    long long seen = 0;
};

// A room client whose every byte passes `link`, with ping limits short enough that a link
// gone silent is noticed within a second.
std::unique_ptr<engine::RoomService> quickClientThrough(const roomtest::TcpCut& link) {
    engine::WsRoomTiming quick;
    quick.pingAfterSilenceSeconds = 0.2;
    quick.pongDeadlineSeconds = 0.3;
    return std::make_unique<engine::WsRoomService>(
        engine::WsRoomAddress{"127.0.0.1", link.port(), "/"}, engine::WsRoomTrust{}, quick);
}

// Both connected, and Ann in the room "r" she made for two.
bool connectedWithAnnsRoom(roomtest::RecordingClient& ann, roomtest::RecordingClient& bob) {
    auto pump = [&](const std::function<bool()>& done) {
        return roomtest::pumpUntil({&ann, &bob}, done);
    };
    ann.service->connect({"1", "Ann"});
    bob.service->connect({"1", "Bob"});
    if (!pump([&] { return ann.service->isConnected() && bob.service->isConnected(); }))
        return false;
    engine::RoomOptions two;
    two.maxPlayers = 2;
    return ann.service->createRoom("r", two) && pump([&] { return ann.service->inRoom(); });
}

TEST(Reconnection, ADroppedMemberComesBackToTheCallsItMissedAndTheOtherIsTold) {
    roomtest::ServerBackend backend(withGrace(30));
    Room room(backend);
    room.bob.reset();  // the TCP connection ends without a close frame
    ASSERT_TRUE(room.ann->readUntil(R"("ev":"playerAway")"));
    room.ann->send(R"({"op":"call","name":"dropCardReceiver","args":["Card_A","player1"]})");
    room.ann->send(R"({"op":"call","name":"pullFromDeck","args":["player1"]})");
    ASSERT_TRUE(room.ann->readUntil("pullFromDeck"));

    auto back = room.comeBack(room.seen);
    ASSERT_TRUE(back->readUntil(R"("ev":"resumed")"));
    auto first = back->read();
    auto second = back->read();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->find("dropCardReceiver"), std::string::npos);
    EXPECT_NE(second->find("pullFromDeck"), std::string::npos);
    ASSERT_TRUE(room.ann->readUntil(R"("ev":"playerBack")"));
    // Calls flow both ways again, and nothing is sent twice.
    back->send(R"({"op":"call","name":"fromBob","args":[]})");
    ASSERT_TRUE(room.ann->readUntil("fromBob"));
    auto echo = back->read();
    ASSERT_TRUE(echo);
    EXPECT_NE(echo->find("fromBob"), std::string::npos);
}

// A link that dies without any error (no RST, no FIN: Bob's socket stays open and silent)
// is found out by the server's ping: Bob keeps his place for the grace period as after any
// drop, and the member who answers its pings stays.
TEST(Reconnection, AMemberThatGoesSilentIsPingedThenKeepsItsPlaceAsAfterADrop) {
    rooms::ServerConfig config = withGrace(30);
    config.pingAfterSilenceSeconds = 0.2;
    config.pongDeadlineSeconds = 0.3;
    roomtest::ServerBackend backend(config);
    Room room(backend);
    // Ann reads, and so answers every ping; Bob neither reads nor writes.
    ASSERT_TRUE(room.ann->readUntil(R"("ev":"playerAway")"));
    room.ann->send(R"({"op":"call","name":"whileSilent","args":[]})");
    ASSERT_TRUE(room.ann->readUntil("whileSilent"));
    EXPECT_TRUE(room.bob->closedByServer());
    auto back = room.comeBack(room.seen);
    ASSERT_TRUE(back->readUntil(R"("ev":"resumed")"));
    EXPECT_TRUE(back->readUntil("whileSilent"));
    EXPECT_TRUE(room.ann->readUntil(R"("ev":"playerBack")"));
}

// The room client's side of a dead link: nothing arrives and no error comes. Its ping goes
// unanswered, it takes the connection for lost within its limits, comes back through a
// new connection and resumes, and its calls flow again.
TEST(Reconnection, AClientWhoseLinkGoesSilentNoticesAndResumes) {
    roomtest::ServerBackend backend(withGrace(30));
    roomtest::TcpCut link(backend.server.port());
    roomtest::RecordingClient bob(quickClientThrough(link));
    roomtest::RecordingClient ann(backend.makeService());
    auto pump = [&](const std::function<bool()>& done) {
        return roomtest::pumpUntil({&ann, &bob}, done);
    };
    ASSERT_TRUE(connectedWithAnnsRoom(ann, bob));
    ASSERT_TRUE(bob.service->joinRoom("r"));
    ASSERT_TRUE(pump([&] { return bob.service->inRoom() && ann.heard("entered:Bob"); }));

    link.freeze();
    ASSERT_TRUE(pump([&] { return bob.heard("reconnecting"); }));
    ASSERT_TRUE(pump([&] { return bob.heard("reconnected"); }));
    EXPECT_FALSE(bob.heard("disconnected"));
    ASSERT_TRUE(bob.service->sendCall("afterTheSilence", {}));
    ASSERT_TRUE(pump([&] { return ann.calls.size() == 1 && bob.calls.size() == 1; }));
    EXPECT_EQ(ann.calls[0].name, "afterTheSilence");
}

// Someone entered while the creator's link was dead: the creator's return lists them once,
// though the member list it gets back already holds them and the replay tells of the entry.
TEST(Reconnection, AMemberWhoEnteredDuringTheSilenceIsCountedOnce) {
    roomtest::ServerBackend backend(withGrace(30));
    roomtest::TcpCut link(backend.server.port());
    roomtest::RecordingClient ann(quickClientThrough(link));
    roomtest::RecordingClient bob(backend.makeService());
    auto pump = [&](const std::function<bool()>& done) {
        return roomtest::pumpUntil({&ann, &bob}, done);
    };
    ASSERT_TRUE(connectedWithAnnsRoom(ann, bob));
    link.freeze();
    ASSERT_TRUE(bob.service->joinRoom("r"));  // the server still counts Ann as there
    ASSERT_TRUE(pump([&] { return bob.service->inRoom() && ann.heard("reconnected"); }));
    ASSERT_TRUE(pump([&] { return ann.heard("entered:Bob"); }));
    EXPECT_EQ(ann.service->playerCount(), 2);
    EXPECT_EQ(bob.service->playerCount(), 2);
}

TEST(Reconnection, AClientStillSeenAsConnectedIsReplacedByItsResume) {
    roomtest::ServerBackend backend(withGrace(30));
    Room room(backend);
    room.ann->send(R"({"op":"call","name":"notYetRead","args":[]})");
    ASSERT_TRUE(room.ann->readUntil("notYetRead"));
    // Bob's client never read that call: its new connection asks from the last one it saw.
    auto back = room.comeBack(room.seen);
    ASSERT_TRUE(back->readUntil(R"("ev":"resumed")"));
    auto missed = back->read();
    ASSERT_TRUE(missed);
    EXPECT_NE(missed->find("notYetRead"), std::string::npos);
    EXPECT_TRUE(room.bob->closedByServer());
    room.ann->send(R"({"op":"call","name":"after","args":[]})");
    EXPECT_TRUE(back->readUntil("after"));
}

TEST(Reconnection, AfterTheGracePeriodTheMemberHasLeftAndCannotComeBack) {
    roomtest::ServerBackend backend(withGrace(0.2));
    Room room(backend);
    room.bob.reset();
    ASSERT_TRUE(room.ann->readUntil(R"("ev":"playerAway")"));
    ASSERT_TRUE(room.ann->readUntil(R"("ev":"playerLeft")"));
    auto late = room.comeBack(room.seen);
    auto answer = late->readUntil("resumeFailed");
    ASSERT_TRUE(answer);
    EXPECT_EQ(numberField(*answer, "code"), 7);
}

TEST(Reconnection, AGoodbyeLeavesAtOnceEvenWhenTheTcpSideStaysOpen) {
    roomtest::ServerBackend backend(withGrace(30));
    RawClient ann(backend.server.port());
    ann.send(R"({"op":"hello","version":"1","nickname":"Ann"})");
    ann.send(R"({"op":"create","name":"r"})");
    ASSERT_TRUE(ann.readUntil(R"("ev":"joined")"));
    WireClient bob(backend.server.port());
    bob.write(WireClient::upgrade());
    bob.readHead();
    bob.write(WireClient::text(R"({"op":"hello","version":"1","nickname":"Bob"})") +
              WireClient::text(R"({"op":"join","name":"r"})"));
    ASSERT_TRUE(ann.readUntil("playerEntered"));
    bob.write(WireClient::frame(0x88, std::string("\x03\xE8", 2)));  // and keep the socket
    auto left = ann.readUntil(R"("ev":"player)");
    ASSERT_TRUE(left);
    EXPECT_NE(left->find("playerLeft"), std::string::npos);
}

TEST(Reconnection, WithoutAGracePeriodADropLeavesAtOnce) {
    roomtest::ServerBackend backend(withGrace(0));
    Room room(backend);
    room.bob.reset();
    auto next = room.ann->readUntil(R"("ev":"player)");
    ASSERT_TRUE(next);
    EXPECT_NE(next->find("playerLeft"), std::string::npos);
}

}  // namespace

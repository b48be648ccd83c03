// Several kuzo-rooms nodes serving one lobby through a real Redis: clients on either node meet
// and play as on one, invitations cross nodes, and a node that dies takes only its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>

#include "redis_fixture.h"
#include "room_test_clients.h"
#include "tcp_cut.h"

namespace {

using roomtest::RecordingClient;

// The level is listed in the lobby properties too, so that a random search for level 3 can match a
// room made with these options.
engine::RoomOptions gameRoom() {
    engine::RoomOptions options;
    options.customProperties = {{"level", "3"}};
    options.lobbyProperties = {"level"};
    return options;
}

// Both nodes of a test get the same Redis URL, and that shared address is what makes them one
// cluster.
rooms::ServerConfig nodeConfig(const roomtest::RedisServer& redis) {
    rooms::ServerConfig config = roomtest::ServerBackend::testConfig();
    config.redisUrl = redis.url();
    return config;
}

// Pumps just this client until it is connected. The check is an EXPECT because a function that
// returns a value can't use ASSERT, so after a timeout the caller still gets a client, one that
// isn't connected.
std::unique_ptr<RecordingClient> connected(roomtest::Backend& node, const std::string& name) {
    auto client = std::make_unique<RecordingClient>(node.makeService());
    client->service->connect({"1", name});
    EXPECT_TRUE(
        roomtest::pumpUntil({client.get()}, [&] { return client->service->isConnected(); }));
    return client;
}

// Every member of the pair hears both calls: the room works end to end.
bool playsARound(RecordingClient& a, RecordingClient& b) {
    // The count is taken from a alone and b is measured against it, so both must come in having
    // heard equally many calls. A pair at 2 and 2 has to reach 4 and 4.
    std::size_t before = a.calls.size();
    a.service->sendCall("dropCardReceiver", {"Card_A", "1"});
    b.service->sendCall("pullDiscard", {"1"});
    // Two calls go out and two must arrive on each side, so a sender hears its own call as well.
    // The equality also fails a round in which a call arrives twice.
    return roomtest::pumpUntil(
        {&a, &b}, [&] { return a.calls.size() == before + 2 && b.calls.size() == before + 2; });
}

// Member order matters: Redis is built first because the nodes' initializers read its URL, and it
// is destroyed last, after both nodes.
struct Cluster {
    roomtest::RedisServer redis;
    roomtest::ServerBackend a{nodeConfig(redis)};
    roomtest::ServerBackend b{nodeConfig(redis)};
};

// The creator makes the room, the joiner comes in; both see the pair.
bool pairUp(const std::vector<RecordingClient*>& all, RecordingClient& creator,
            RecordingClient& joiner, const std::string& room) {
    // The join is sent once the creator is in the room, otherwise it could overtake the creation
    // and find no such name. A timeout comes back as false, which leaves the assertion and its
    // message to the caller.
    creator.service->createRoom(room, gameRoom());
    if (!roomtest::pumpUntil(all, [&] { return creator.service->inRoom(); })) return false;
    joiner.service->joinRoom(room);
    return roomtest::pumpUntil(all, [&] {
        return creator.service->playerCount() == 2 && joiner.service->playerCount() == 2;
    });
}

// A reply that isn't an array, such as an error, counts as zero, so the polling condition simply
// stays unmet.
std::size_t replyCount(const rooms::redis::Reply& reply) {
    return reply.kind == rooms::redis::Reply::Kind::array ? reply.elements.size() : 0;
}

// Asks Redis itself: both nodes listen on their channels, say they are alive, and the room
// is in the lobby.
bool servesBothNodesWith(const roomtest::RedisServer& redis, const std::string& room) {
    try {
        // A fresh connection for each poll, since an earlier one would not outlive a restart of
        // Redis.
        rooms::redis::Connection redisNow(redis.address());
        // The room key joins "1", the value the clients pass to connect, and the room name with a
        // newline: for "across" it ends in 1, newline, across.
        return replyCount(redisNow.command({"PUBSUB", "CHANNELS", "{kuzo}:node:*"})) == 2 &&
               replyCount(redisNow.command({"KEYS", "{kuzo}:alive:*"})) == 2 &&
               redisNow.command({"EXISTS", "{kuzo}:room:1\n" + room}).integer == 1;
    } catch (const std::exception&) {
        // While Redis is still coming up the connection may throw. That means "not yet" to
        // pumpUntil, which then asks again.
        return false;
    }
}

// Searches from both nodes race for the same half-empty rooms. A place given out twice or a player
// left alone would break the count of 100 rooms of two.
TEST(RoomsCluster, TwoHundredClientsOverTwoNodesSearchingAtOnceEndInRoomsOfExactlyTwo) {
    // Declared before the clients, so the nodes outlive them when the test ends.
    Cluster cluster;
    std::vector<std::unique_ptr<RecordingClient>> clients;
    std::vector<RecordingClient*> all;
    std::map<RecordingClient*, char> nodeOf;
    for (int i = 0; i < 200; ++i) {
        // Even numbers go to node a and odd ones to node b, 100 clients on each.
        roomtest::ServerBackend& node = i % 2 ? cluster.b : cluster.a;
        clients.push_back(std::make_unique<RecordingClient>(node.makeService()));
        all.push_back(clients.back().get());
        nodeOf[all.back()] = i % 2 ? 'b' : 'a';
        all.back()->service->connect({"1", "p" + std::to_string(i)});
    }
    // Turns a check of one client into a check of the whole list. The inner lambda copies the
    // predicate, because the parameter is gone by the time pumpUntil calls it.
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
    // No pumping between the requests, so that the searches overlap instead of being settled one
    // by one.
    for (RecordingClient* c : all) {
        ASSERT_TRUE(c->service->joinRandomOrCreateRoom({{"level", "3"}}, gameRoom()));
    }
    ASSERT_TRUE(roomtest::pumpUntil(
        all, everyone([](RecordingClient& c) { return c.service->playerCount() == 2; }),
        std::chrono::seconds(20)));

    // Grouping by name tests more than playerCount: two clients may both report a pair and yet sit
    // in different rooms.
    std::map<std::string, std::vector<RecordingClient*>> rooms;
    for (RecordingClient* c : all) rooms[c->service->roomName()].push_back(c);
    EXPECT_EQ(rooms.size(), 100u);
    int acrossNodes = 0;
    for (const auto& [name, members] : rooms) {
        ASSERT_EQ(members.size(), 2u) << name;
        if (nodeOf[members[0]] != nodeOf[members[1]]) ++acrossNodes;
        EXPECT_TRUE(playsARound(*members[0], *members[1])) << name;
    }
    EXPECT_GT(acrossNodes, 0) << "some pairs sit on different nodes";
    // A pair split over two nodes must still count as one room in the sum, so a room is counted by
    // one node and not by both.
    EXPECT_EQ(cluster.a.server.stats().rooms + cluster.b.server.stats().rooms, 100u);
}

TEST(RoomsCluster, AnInvitationMadeOnOneNodeIsJoinedFromTheOther) {
    Cluster cluster;
    auto ann = connected(cluster.a, "Ann");
    auto bob = connected(cluster.b, "Bob");
    auto eve = connected(cluster.b, "Eve");
    ann->service->createRoom("invite-7", gameRoom());
    ASSERT_TRUE(roomtest::pumpUntil({ann.get()}, [&] { return ann->service->inRoom(); }));

    // Eve sits on node b while the name is held through node a, so the refusal has to come from
    // what the nodes share.
    eve->service->createRoom("invite-7", gameRoom());
    ASSERT_TRUE(roomtest::pumpUntil({eve.get()}, [&] { return eve->heard("createFailed:4"); }))
        << "the name is taken on the other node";

    bob->service->joinRoom("invite-7");
    // Waits for both views: Ann on node a hears of the entry, and Bob on node b counts the pair.
    ASSERT_TRUE(roomtest::pumpUntil({ann.get(), bob.get()}, [&] {
        return ann->heard("entered:Bob") && bob->service->playerCount() == 2;
    }));
    EXPECT_EQ(bob->service->roomName(), "invite-7");
    // Played in both orders, so that each side once sends the first call across the nodes.
    EXPECT_TRUE(playsARound(*ann, *bob));
    EXPECT_TRUE(playsARound(*bob, *ann));

    // Ann and Bob hold both places, so a third player is refused even though the name is found.
    eve->service->joinRoom("invite-7");
    EXPECT_TRUE(roomtest::pumpUntil({eve.get()}, [&] { return eve->heard("joinFailed:3"); }));

    bob->service->leaveRoom();
    // Leaving ends the membership but not the connection: Bob must be out of the room and still
    // connected.
    EXPECT_TRUE(roomtest::pumpUntil({ann.get(), bob.get()}, [&] {
        return ann->heard("left:Bob") && !bob->service->inRoom() && bob->service->isConnected();
    }));
}

// One room lies wholly on node a and one spans both nodes, since losing Redis affects them
// differently. Eve and Fay stay free to try the lobby during and after the outage.
TEST(RoomsCluster, AfterRedisRestartsEmptyTheNodesServeTheirRoomsAndTheLobbyAgain) {
    Cluster cluster;
    auto ann = connected(cluster.a, "Ann");
    auto bob = connected(cluster.a, "Bob");
    auto cat = connected(cluster.a, "Cat");
    auto dan = connected(cluster.b, "Dan");
    auto eve = connected(cluster.b, "Eve");
    auto fay = connected(cluster.a, "Fay");
    std::vector<RecordingClient*> all{ann.get(), bob.get(), cat.get(),
                                      dan.get(), eve.get(), fay.get()};
    ASSERT_TRUE(pairUp(all, *ann, *bob, "local"));
    ASSERT_TRUE(pairUp(all, *cat, *dan, "across"));

    cluster.redis.kill();
    EXPECT_TRUE(playsARound(*ann, *bob)) << "a room on one node needs no Redis";
    eve->service->joinRoom("local");
    EXPECT_TRUE(roomtest::pumpUntil(all, [&] { return eve->heard("joinFailed:6"); }))
        << "the lobby is unreachable";

    cluster.redis.start();
    // Calls between Cat and Dan need both nodes back on their channels, so playing earlier could
    // lose them. The wait also covers the room's return to a Redis that came back empty.
    ASSERT_TRUE(roomtest::pumpUntil(
        all, [&] { return servesBothNodesWith(cluster.redis, "across"); },
        std::chrono::seconds(10)));
    EXPECT_TRUE(playsARound(*cat, *dan));
    EXPECT_TRUE(playsARound(*dan, *cat));
    EXPECT_TRUE(playsARound(*ann, *bob));
    // Failure 3 is the answer for a full room. It shows that the entry came back with its two
    // members and not as an empty room.
    eve->service->joinRoom("across");
    EXPECT_TRUE(roomtest::pumpUntil(all, [&] { return eve->heard("joinFailed:3"); }))
        << "the room is back in the lobby with its places taken";

    // Fay on node a and Eve on node b show that new rooms can again be made and found across
    // nodes.
    ASSERT_TRUE(pairUp(all, *fay, *eve, "after"));
    EXPECT_TRUE(playsARound(*eve, *fay));
    // A false alarm about a dead node would show up as a "left" for one of the four players who
    // were paired before the outage.
    for (RecordingClient* client : all) {
        for (const std::string& name : {"Ann", "Bob", "Cat", "Dan"}) {
            EXPECT_FALSE(client->heard("left:" + name)) << "no node took another for dead";
        }
    }
}

// Asks for the subscriptions alone, for use when no particular room has to be in the lobby.
bool bothNodesListen(const roomtest::RedisServer& redis) {
    try {
        rooms::redis::Connection redisNow(redis.address());
        return replyCount(redisNow.command({"PUBSUB", "CHANNELS", "{kuzo}:node:*"})) == 2;
    } catch (const std::exception&) {
        return false;
    }
}

TEST(RoomsCluster, ANodeCutOffFromRedisPastItsTtlLetsGoOfWhatItSharedAsTheOthersDid) {
    roomtest::RedisServer redis;
    // Stands between node a and Redis. Node b connects directly, so cutting the line isolates one
    // node while Redis keeps running for the other.
    roomtest::TcpCut line(redis.address().port);
    rooms::ServerConfig behindTheLine = nodeConfig(redis);
    behindTheLine.redisUrl = "redis://127.0.0.1:" + std::to_string(line.port());
    roomtest::ServerBackend a{behindTheLine};
    roomtest::ServerBackend b{nodeConfig(redis)};
    // A room of the cut node with a member from the other, the other way round, and a room
    // with both members on the cut node.
    auto host = connected(a, "Host");
    auto guest = connected(b, "Guest");
    auto keeper = connected(b, "Keeper");
    auto visitor = connected(a, "Visitor");
    auto ann = connected(a, "Ann");
    auto bob = connected(a, "Bob");
    std::vector<RecordingClient*> all{host.get(),    guest.get(), keeper.get(),
                                      visitor.get(), ann.get(),   bob.get()};
    ASSERT_TRUE(pairUp(all, *host, *guest, "on-cut"));
    ASSERT_TRUE(pairUp(all, *keeper, *visitor, "on-other"));
    ASSERT_TRUE(pairUp(all, *ann, *bob, "local"));

    line.cut();
    // The other node counts the cut one gone, as if it had died.
    ASSERT_TRUE(roomtest::pumpUntil(
        all, [&] { return !guest->service->inRoom() && keeper->heard("left:Visitor"); },
        std::chrono::seconds(10)));
    EXPECT_TRUE(playsARound(*ann, *bob));

    line.mend();
    // Back, the cut node lets go of the same: nobody waits on a partner the other forgot.
    ASSERT_TRUE(roomtest::pumpUntil(
        all, [&] { return !visitor->service->inRoom() && host->heard("left:Guest"); },
        std::chrono::seconds(10)));
    EXPECT_TRUE(visitor->service->isConnected() && host->service->isConnected());
    EXPECT_TRUE(playsARound(*ann, *bob));
    // A mended line doesn't mean that the node has subscribed again, and a join across nodes
    // before that could go unheard.
    ASSERT_TRUE(roomtest::pumpUntil(all, [&] { return bothNodesListen(redis); }));
    // Visitor and Guest were both put out of their rooms, so they are free to pair up, this time
    // with the creator on the node that was cut off.
    ASSERT_TRUE(pairUp(all, *visitor, *guest, "again")) << "the lobby is whole again";
    EXPECT_TRUE(playsARound(*guest, *visitor));
}

// A node in its own process, so that it can die without a word.
struct NodeProcess {
    // Minus one means there is no child to kill or wait for.
    pid_t pid = -1;
    // Stays 0 if the node didn't start, which the test checks before using it.
    unsigned short port = 0;

    explicit NodeProcess(const std::string& redisUrl) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            // The kernel kills the node if its parent dies first, so a crashed test leaves no
            // server behind. The setting survives execl.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            // Port 0 lets the system choose a free one, and the node then reports it on the stdout
            // that was just turned into the pipe.
            execl(KUZO_ROOMS_PROGRAM, KUZO_ROOMS_PROGRAM, "--port", "0", "--host", "127.0.0.1",
                  "--log-level", "warn", "--redis", redisUrl.c_str(), static_cast<char*>(nullptr));
            // Reached if execl fails. _exit skips the exit handlers and buffered output that the
            // child copied from the test process.
            _exit(127);
        }
        // The parent must close its write end, or fgets would wait forever on a child that died
        // without printing: the pipe gives end of file once no writer is left.
        close(fds[1]);
        FILE* out = fdopen(fds[0], "r");
        char line[256] = {};
        unsigned read = 0;
        if (fgets(line, sizeof line, out) != nullptr) {
            std::sscanf(line, "listening on 127.0.0.1:%u", &read);
        }
        fclose(out);
        port = static_cast<unsigned short>(read);
    }
    ~NodeProcess() { kill(); }
    void kill() {
        // Makes a second call harmless, as when the destructor follows an explicit kill. It also
        // matters because a pid of 0 or -1 would signal a whole group of processes.
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        // Reaps the child, so on return the process is gone and no zombie remains.
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
};

// Makes WebSocket clients for a node in another process. It holds the port alone; the NodeProcess
// keeps the node's life.
struct ProcessBackend : roomtest::Backend {
    explicit ProcessBackend(unsigned short port) : port(port) {}
    std::unique_ptr<engine::RoomService> makeService() override {
        return std::make_unique<engine::WsRoomService>(
            engine::WsRoomAddress{"127.0.0.1", port, "/"});
    }
    bool networked() const override { return true; }
    unsigned short port;
};

TEST(RoomsCluster, ANodeThatDiesTellsItsMembersAndTheOthersAreUntouched) {
    roomtest::RedisServer redis;
    roomtest::ServerBackend a{nodeConfig(redis)};
    NodeProcess doomed(redis.url());
    ASSERT_GT(doomed.port, 0);
    ProcessBackend b(doomed.port);

    // A room of the doomed node with a member from the other; a room of the other node with
    // a member from the doomed one; a room with both members on the surviving node.
    auto host = connected(b, "Host");
    auto guest = connected(a, "Guest");
    auto keeper = connected(a, "Keeper");
    auto visitor = connected(b, "Visitor");
    auto ann = connected(a, "Ann");
    auto bob = connected(a, "Bob");
    std::vector<RecordingClient*> all{host.get(),    guest.get(), keeper.get(),
                                      visitor.get(), ann.get(),   bob.get()};
    // An ASSERT inside the lambda returns from the lambda and not from the test, so a failed
    // pairing is recorded and the test goes on.
    auto pair = [&](RecordingClient& creator, RecordingClient& joiner, const std::string& room) {
        creator.service->createRoom(room, gameRoom());
        ASSERT_TRUE(roomtest::pumpUntil(all, [&] { return creator.service->inRoom(); }));
        joiner.service->joinRoom(room);
        ASSERT_TRUE(roomtest::pumpUntil(all, [&] {
            return creator.service->playerCount() == 2 && joiner.service->playerCount() == 2;
        }));
    };
    pair(*host, *guest, "on-doomed");
    pair(*keeper, *visitor, "on-survivor");
    pair(*ann, *bob, "untouched");

    // SIGKILL can't be caught, so the node has no chance to say goodbye to its clients or to
    // Redis.
    doomed.kill();
    // The doomed node's own clients lose their connection: they try to come back (and give
    // up once the reconnection window has passed).
    auto lost = [](const RecordingClient& c) {
        // Either word will do, since a client may still be trying or may have given up by the time
        // it is asked.
        return c.heard("reconnecting") || c.heard("disconnected");
    };
    EXPECT_TRUE(roomtest::pumpUntil(
        all,
        [&] {
            // Host and Visitor lose their own node. Guest and Keeper stay connected to node a,
            // which has to notice the death and tell them.
            return lost(*host) && lost(*visitor) && !guest->service->inRoom() &&
                   keeper->heard("left:Visitor");
        },
        std::chrono::seconds(10)));
    EXPECT_TRUE(guest->service->isConnected()) << "told, not cut off";
    EXPECT_FALSE(ann->heard("left:Bob"));
    EXPECT_TRUE(playsARound(*ann, *bob));

    // The told member plays on: a new room on the surviving node takes it.
    guest->service->createRoom("again", gameRoom());
    EXPECT_TRUE(roomtest::pumpUntil(all, [&] { return guest->service->inRoom(); }));
}

}  // namespace

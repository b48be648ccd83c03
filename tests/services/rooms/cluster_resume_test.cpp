// A member whose room lives on another node keeps its place there when its connection drops,
// and comes back with its token through whichever node it reaches: the owner replays what it
// missed, once and in order, as on one node.
#include <gtest/gtest.h>

#include <memory>

#include "raw_client.h"
#include "redis_fixture.h"
#include "room_test_clients.h"

namespace {

using roomtest::numberField;
using roomtest::RawClient;
using roomtest::textField;

// Two servers in this process that share one Redis, which makes them nodes of one cluster; both
// use the same grace period.
struct TwoNodes {
    explicit TwoNodes(double graceSeconds) {
        auto config = [&] {
            rooms::ServerConfig config = roomtest::ServerBackend::testConfig();
            config.redisUrl = redis.url();
            config.reconnectGraceSeconds = graceSeconds;
            return config;
        };
        a = std::make_unique<roomtest::ServerBackend>(config());
        b = std::make_unique<roomtest::ServerBackend>(config());
    }
    unsigned short port(char node) const { return (node == 'a' ? a : b)->server.port(); }
    // Declared before the nodes, so it is running when the constructor body asks for its address,
    // and it is destroyed only after both servers are gone.
    roomtest::RedisServer redis;
    std::unique_ptr<roomtest::ServerBackend> a;
    std::unique_ptr<roomtest::ServerBackend> b;
};

// Sends the hello without waiting for an answer. The nickname goes into the JSON unescaped, so it
// must hold no quotes or backslashes.
std::unique_ptr<RawClient> helloTo(unsigned short port, const std::string& nickname) {
    auto client = std::make_unique<RawClient>(port);
    client->send(R"({"op":"hello","version":"1","nickname":")" + nickname + R"("})");
    return client;
}

// Ann made the room on node a; Bob joined it through `bobsNode`.
struct Pair {
    Pair(const TwoNodes& nodes, const std::string& room, char bobsNode) {
        ann = helloTo(nodes.port('a'), "Ann");
        ann->send(R"({"op":"create","name":")" + room + R"("})");
        // Bob may join only once the room exists, so Ann's own "joined" is awaited first.
        EXPECT_TRUE(ann->readUntil(R"("ev":"joined")"));
        bob = helloTo(nodes.port(bobsNode), "Bob");
        bob->send(R"({"op":"join","name":")" + room + R"("})");
        auto joined = bob->readUntil(R"("ev":"joined")");
        // EXPECT is used because gtest's ASSERT macros return from the function and do not work in
        // a constructor; value_or lets the fields below be read even when the join failed.
        EXPECT_TRUE(joined);
        token = textField(joined.value_or(""), "resumeToken");
        // Stays at the number from the join and is never moved on, so a resume asks for everything
        // sent to the room since then, whether or not the old connection received it.
        seen = numberField(joined.value_or(""), "seq");
        EXPECT_TRUE(ann->readUntil("playerEntered"));
    }
    std::unique_ptr<RawClient> comeBackThrough(unsigned short port) const {
        auto client = helloTo(port, "Bob");
        client->send(R"({"op":"resume","token":")" + token + R"(","seq":)" + std::to_string(seen) +
                     "}");
        return client;
    }
    std::unique_ptr<RawClient> ann;
    std::unique_ptr<RawClient> bob;
    std::string token;
    long long seen = 0;
};

TEST(ClusterResume, AMemberComesBackThroughAnyNodeToEveryCallItMissed) {
    struct Case {
        const char* what;
        char bobsNode;
        char comesBackThrough;
        bool dropsFirst;  // else its old connection still looks open to its node
    };
    const Case cases[] = {
        {"a visitor back through the owner", 'b', 'a', true},
        {"a visitor back through its own node", 'b', 'b', true},
        {"a member of the owner back through the other node", 'a', 'b', true},
        {"a visitor whose old connection still looks open", 'b', 'a', false},
        {"a member of the owner whose old connection still looks open", 'a', 'b', false},
    };
    // Thirty seconds outlast a case by far, so no place expires while it is being resumed. The
    // nodes serve all the cases, which is why each one gets a room name of its own, r0 to r4.
    TwoNodes nodes(30);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pair pair(nodes, "r" + std::to_string(n++), c.bobsNode);
        if (c.dropsFirst) {
            pair.bob.reset();  // the TCP connection ends without a close frame
            // Once Ann hears this, the room has noticed the drop, so the calls below are sent
            // while Bob is certainly away.
            ASSERT_TRUE(pair.ann->readUntil(R"("ev":"playerAway")"));
        }
        pair.ann->send(R"({"op":"call","name":"dropCardReceiver","args":["Card_A","player1"]})");
        pair.ann->send(R"({"op":"call","name":"pullFromDeck","args":["player1"]})");
        // Callers hear their own calls too. When the second one is back, the room has handled
        // both, and the resume must replay them.
        ASSERT_TRUE(pair.ann->readUntil("pullFromDeck"));

        auto back = pair.comeBackThrough(nodes.port(c.comesBackThrough));
        ASSERT_TRUE(back->readUntil(R"("ev":"resumed")"));
        // read takes the very next message, unlike readUntil, so anything between "resumed" and
        // the two calls, or a swapped order, fails the test.
        auto first = back->read();
        auto second = back->read();
        ASSERT_TRUE(first && second);
        EXPECT_NE(first->find("dropCardReceiver"), std::string::npos) << *first;
        EXPECT_NE(second->find("pullFromDeck"), std::string::npos) << *second;
        if (c.dropsFirst) {
            EXPECT_TRUE(pair.ann->readUntil(R"("ev":"playerBack")"));
        } else {
            // No drop was noticed here, so nobody was told that Bob was away; instead the server
            // itself has to close the connection he left behind.
            EXPECT_TRUE(pair.bob->closedByServer()) << "the place went to the new connection";
        }

        // Calls flow both ways again, and nothing is sent twice.
        back->send(R"({"op":"call","name":"fromBob","args":[]})");
        auto heard = pair.ann->readUntil("fromBob");
        ASSERT_TRUE(heard);
        EXPECT_EQ(heard->find("playerLeft"), std::string::npos);
        // Again the very next message: a call replayed a second time would turn up here in place
        // of Bob's own.
        auto echo = back->read();
        ASSERT_TRUE(echo);
        EXPECT_NE(echo->find("fromBob"), std::string::npos) << *echo;
        pair.ann->send(R"({"op":"call","name":"after","args":[]})");
        auto after = back->read();
        ASSERT_TRUE(after);
        EXPECT_NE(after->find("after"), std::string::npos) << *after;
    }
}

TEST(ClusterResume, APlaceOnAnotherNodeEndsWithTheGracePeriodAndUnknownPlacesAreRefused) {
    // A grace period of 0.2 seconds lets the place run out within the test.
    TwoNodes nodes(0.2);
    Pair pair(nodes, "r", 'b');
    pair.bob.reset();
    ASSERT_TRUE(pair.ann->readUntil(R"("ev":"playerAway")"));
    // The place is given up only after the grace period, so waiting for this makes sure the token
    // is stale before it is tried.
    ASSERT_TRUE(pair.ann->readUntil(R"("ev":"playerLeft")"));

    const std::string refusedTokens[] = {
        pair.token,                                           // its place is gone
        "0123456789abcdef.00112233445566778899aabbccddeeff",  // a node that is not there
        "no-node-named",                                      // not a token of the cluster
    };
    for (const std::string& token : refusedTokens) {
        SCOPED_TRACE(token);
        // Each token gets a new connection through node b, while the room was made on node a, so
        // the refusal has to work away from the owner.
        auto late = helloTo(nodes.port('b'), "Bob");
        late->send(R"({"op":"resume","token":")" + token + R"(","seq":0})");
        auto answer = late->readUntil("resumeFailed");
        ASSERT_TRUE(answer);
        // All three tokens fail with the same code, whatever the reason for the refusal.
        EXPECT_EQ(numberField(*answer, "code"), 7);
        // Getting an answer to one more request, even a refusal, proves that the failed resume did
        // not close the connection.
        late->send(R"({"op":"join","name":"r"})");
        EXPECT_TRUE(late->readUntil("joinFailed")) << "the connection serves on";
    }
}

}  // namespace

// The lobby's claims in a real Redis, as two nodes make them.
#include "services/rooms/room_claims.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>

#include "redis_fixture.h"

namespace {

using rooms::Claim;
using rooms::RoomClaims;

common::RoomShape levelRoom(const std::string& level, std::string name = "") {
    return {std::move(name), 2, {{"level", level}, {"deck", "red"}}, {"level", "deck"}};
}

struct TwoNodes {
    roomtest::RedisServer redis;
    RoomClaims a{redis.address(), "node-a"};
    RoomClaims b{redis.address(), "node-b"};
};

TEST(RoomClaims, ANamedRoomExistsOnceAcrossNodesAndIsJoinedFromEither) {
    TwoNodes nodes;
    Claim made = nodes.a.create("1", levelRoom("3", "invite-42"));
    ASSERT_TRUE(made.granted);
    EXPECT_EQ(made.owner, "node-a");

    Claim twice = nodes.b.create("1", levelRoom("3", "invite-42"));
    EXPECT_FALSE(twice.granted);
    EXPECT_EQ(twice.refusal.code, common::roomFailure::nameTaken);
    EXPECT_TRUE(nodes.b.create("2", levelRoom("3", "invite-42")).granted) << "versions never meet";

    Claim joined = nodes.b.join("1", "invite-42");
    ASSERT_TRUE(joined.granted);
    EXPECT_EQ(joined.owner, "node-a");
    EXPECT_EQ(nodes.a.join("1", "invite-42").refusal.code, common::roomFailure::roomFull);
    EXPECT_EQ(nodes.a.join("1", "nobody").refusal.code, common::roomFailure::roomNotFound);

    // A room that has been full takes nobody again, even with a place free.
    nodes.b.release("1", "invite-42");
    EXPECT_EQ(nodes.b.join("1", "invite-42").refusal.code, common::roomFailure::roomFull);
    nodes.a.release("1", "invite-42");
    EXPECT_TRUE(nodes.a.create("1", levelRoom("3", "invite-42")).granted) << "gone when empty";
}

TEST(RoomClaims, RandomJoinsFindRoomsByAnyPartOfTheirListedPropertiesAndMaximum) {
    TwoNodes nodes;
    ASSERT_TRUE(nodes.a.create("1", levelRoom("3", "three")).granted);
    struct Case {
        common::RoomProperties expected;
        int expectedMax;
        bool finds;
    };
    const Case cases[] = {
        {{}, 0, true},
        {{{"level", "3"}}, 0, true},
        {{{"level", "3"}, {"deck", "red"}}, 2, true},
        {{{"level", "4"}}, 0, false},
        {{{"level", "3"}}, 3, false},
        {{{"colour", "3"}}, 0, false},
    };
    for (const Case& c : cases) {
        Claim claim = nodes.b.random("1", c.expected, c.expectedMax);
        EXPECT_EQ(claim.granted, c.finds) << c.expected.size() << " " << c.expectedMax;
        if (claim.granted) {
            EXPECT_EQ(claim.name, "three");
            nodes.b.release("1", "three");
            // The released place left the room closed; open a fresh one for the next case.
            nodes.a.release("1", "three");
            ASSERT_TRUE(nodes.a.create("1", levelRoom("3", "three")).granted);
        } else {
            EXPECT_EQ(claim.refusal.code, common::roomFailure::noMatch);
        }
    }
}

TEST(RoomClaims, FourHundredSearchesFromTwoNodesAtOnceFillRoomsOfExactlyTwo) {
    TwoNodes nodes;
    std::mutex mutex;
    std::map<std::string, int> members;
    std::map<std::string, std::string> owners;
    auto search = [&](RoomClaims& node) {
        for (int i = 0; i < 50; ++i) {
            Claim claim = node.randomOrCreate("1", {{"level", "3"}}, levelRoom("3"));
            ASSERT_TRUE(claim.granted);
            std::lock_guard lock(mutex);
            ++members[claim.name];
            owners[claim.name] = claim.owner;
        }
    };
    std::vector<std::thread> searchers;
    // Four connections per node, as four sessions' threads would search at once.
    std::vector<std::unique_ptr<RoomClaims>> extra;
    for (int i = 0; i < 8; ++i) {
        extra.push_back(
            std::make_unique<RoomClaims>(nodes.redis.address(), i % 2 ? "node-a" : "node-b"));
    }
    for (auto& node : extra) searchers.emplace_back(search, std::ref(*node));
    for (auto& t : searchers) t.join();

    EXPECT_EQ(members.size(), 200u);
    std::map<std::string, int> roomsByOwner;
    for (const auto& [name, count] : members) {
        EXPECT_EQ(count, 2) << name;
        ++roomsByOwner[owners[name]];
    }
    EXPECT_EQ(roomsByOwner.size(), 2u) << "both nodes own rooms";
}

TEST(RoomClaims, ARoomWhoseOwnerStopsItsHeartbeatLeavesTheLobby) {
    TwoNodes nodes;
    ASSERT_TRUE(nodes.a.create("1", levelRoom("3", "kept")).granted);
    ASSERT_TRUE(nodes.b.create("1", levelRoom("3", "lapsed")).granted);
    nodes.b.refresh({{"1", "lapsed"}});
    EXPECT_EQ(nodes.a.deadNodes({"node-b", "node-c"}), std::vector<std::string>{"node-c"});

    // Only node-a goes on beating; node-b's claims run out on their own.
    auto deadline = std::chrono::steady_clock::now() + RoomClaims::roomTtl * 3;
    while (nodes.a.join("1", "lapsed").refusal.code != common::roomFailure::roomNotFound) {
        nodes.a.refresh({{"1", "kept"}});
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(nodes.a.deadNodes({"node-a", "node-b"}), std::vector<std::string>{"node-b"});
    Claim kept = nodes.b.join("1", "kept");
    EXPECT_TRUE(kept.granted);
    EXPECT_EQ(kept.owner, "node-a");
}

}  // namespace

// The lobby without a network: races for the last place and for one name, and the frames
// a room's members get.
#include "services/rooms/lobby.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

class RecordingPeer : public rooms::Peer {
  public:
    void deliver(rooms::Frame frame) override {
        std::lock_guard lock(mutex);
        frames.push_back(*frame);
    }
    std::mutex mutex;
    std::vector<std::string> frames;
};

rooms::CreateRequest roomOfTwo(const std::string& name) {
    rooms::CreateRequest request;
    request.name = name;
    request.maxPlayers = 2;
    request.properties = {{"level", "3"}};
    request.lobbyProperties = {"level"};
    return request;
}

// Many threads released at once against one lobby.
template <class Action>
int raceCount(int threads, Action action) {
    std::atomic<bool> go{false};
    std::atomic<int> winners{0};
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) {
        pool.emplace_back([&, i] {
            while (!go) std::this_thread::yield();
            if (action(i)) ++winners;
        });
    }
    go = true;
    for (auto& t : pool) t.join();
    return winners;
}

TEST(Lobby, RacingForTheLastPlaceNeverOverfills) {
    for (int round = 0; round < 20; ++round) {
        rooms::Lobby lobby{rooms::Limits{}};
        auto creator = std::make_shared<RecordingPeer>();
        ASSERT_TRUE(lobby.create(creator, "1", roomOfTwo("r"), "c").joined);
        std::vector<std::shared_ptr<RecordingPeer>> peers(16);
        for (auto& p : peers) p = std::make_shared<RecordingPeer>();
        int byName =
            raceCount(8, [&](int i) { return lobby.joinByName(peers[i], "1", "r", "j").joined; });
        EXPECT_EQ(byName, 1);
        rooms::Lobby second{rooms::Limits{}};
        ASSERT_TRUE(second.create(creator, "1", roomOfTwo("r"), "c").joined);
        int random = raceCount(8, [&](int i) {
            return second.joinRandom(peers[8 + i], "1", {{"level", "3"}}, 0, "j").joined;
        });
        EXPECT_EQ(random, 1);
    }
}

TEST(Lobby, RacingCreatesOfOneNameMakeOneRoom) {
    rooms::Lobby lobby{rooms::Limits{}};
    std::vector<std::shared_ptr<RecordingPeer>> peers(8);
    for (auto& p : peers) p = std::make_shared<RecordingPeer>();
    int created = raceCount(
        8, [&](int i) { return lobby.create(peers[i], "1", roomOfTwo("same"), "x").joined; });
    EXPECT_EQ(created, 1);
    EXPECT_EQ(lobby.roomCount(), 1u);
}

// The rules themselves are tested as a table with the shared room rules; here what the
// lobby adds: the frames to the members and one room per peer.
TEST(Lobby, MembersHearEntriesAndLeavesAndAPeerSitsInOneRoom) {
    rooms::Lobby lobby{rooms::Limits{}};
    auto a = std::make_shared<RecordingPeer>();
    auto b = std::make_shared<RecordingPeer>();
    ASSERT_TRUE(lobby.create(a, "1", roomOfTwo("r"), "Ann").joined);
    EXPECT_EQ(lobby.create(a, "1", roomOfTwo("s"), "Ann").code, rooms::failure::notAllowed);
    ASSERT_TRUE(lobby.joinByName(b, "1", "r", "Bob").joined);
    EXPECT_EQ(a->frames.back(), R"({"actor":2,"ev":"playerEntered","nickname":"Bob"})");
    EXPECT_NE(b->frames.back().find(
                  R"("players":[{"actor":1,"nickname":"Ann"},{"actor":2,"nickname":"Bob"}])"),
              std::string::npos);
    EXPECT_TRUE(lobby.call(b.get(), "x", {}));
    EXPECT_EQ(a->frames.back(), b->frames.back());

    EXPECT_TRUE(lobby.leave(b.get(), true));
    EXPECT_EQ(b->frames.back(), R"({"ev":"left"})");
    EXPECT_NE(a->frames.back().find("playerLeft"), std::string::npos);
    EXPECT_FALSE(lobby.call(b.get(), "x", {}));  // b is in no room
    EXPECT_FALSE(lobby.leave(b.get(), true));
    EXPECT_EQ(lobby.roomCount(), 1u);
    EXPECT_TRUE(lobby.leave(a.get(), false));
    EXPECT_EQ(lobby.roomCount(), 0u);
}

}  // namespace

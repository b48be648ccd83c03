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
    // The racing tests may deliver from several threads, hence the lock. The tests read frames
    // without it, which is sound because raceCount has joined its threads by then.
    void deliver(rooms::Frame frame) override {
        std::lock_guard lock(mutex);
        frames.push_back(*frame);
    }
    std::mutex mutex;
    std::vector<std::string> frames;
};

// Level is a lobby property here, so joinRandom can find the room by it.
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
    // Threads start at different times, so they spin on this flag and then act nearly together,
    // which makes a real race likelier.
    std::atomic<bool> go{false};
    std::atomic<int> winners{0};
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) {
        // The index is copied because the loop goes on changing it. The rest may be taken by
        // reference, since the threads are joined before this function returns.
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
    // A race may go well by luck, so it is run twenty times.
    for (int round = 0; round < 20; ++round) {
        rooms::Lobby lobby{rooms::Limits{}};
        auto creator = std::make_shared<RecordingPeer>();
        ASSERT_TRUE(lobby.create(creator, "1", roomOfTwo("r"), "c").joined);
        // The first eight race by name and the last eight by random search, so no peer enters the
        // second race already seated.
        std::vector<std::shared_ptr<RecordingPeer>> peers(16);
        for (auto& p : peers) p = std::make_shared<RecordingPeer>();
        int byName =
            raceCount(8, [&](int i) { return lobby.joinByName(peers[i], "1", "r", "j").joined; });
        // The creator holds one of two places, so exactly one of the eight may succeed.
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
    // Ann's peer already sits in "r", so a second room is refused although the name "s" is free.
    EXPECT_EQ(lobby.create(a, "1", roomOfTwo("s"), "Ann").code, rooms::failure::notAllowed);
    ASSERT_TRUE(lobby.joinByName(b, "1", "r", "Bob").joined);
    // Ann's creation took number 1 in the room's sequence, so Bob's entry is 2, the same as his
    // actor number by coincidence.
    EXPECT_EQ(a->frames.back(), R"({"actor":2,"ev":"playerEntered","nickname":"Bob","seq":2})");
    EXPECT_NE(b->frames.back().find(
                  R"("players":[{"actor":1,"nickname":"Ann"},{"actor":2,"nickname":"Bob"}])"),
              std::string::npos);
    EXPECT_TRUE(lobby.call(b.get(), "x", {}));
    // The caller gets the very same frame as the other member, so both see calls in one order.
    EXPECT_EQ(a->frames.back(), b->frames.back());

    EXPECT_TRUE(lobby.leave(b.get(), true));
    // The leaver's own frame carries no sequence number, unlike the entry frame above.
    EXPECT_EQ(b->frames.back(), R"({"ev":"left"})");
    EXPECT_NE(a->frames.back().find("playerLeft"), std::string::npos);
    EXPECT_FALSE(lobby.call(b.get(), "x", {}));  // b is in no room
    EXPECT_FALSE(lobby.leave(b.get(), true));
    // A room outlives a member who leaves and goes when the last one does.
    EXPECT_EQ(lobby.roomCount(), 1u);
    EXPECT_TRUE(lobby.leave(a.get(), false));
    EXPECT_EQ(lobby.roomCount(), 0u);
}

}  // namespace

namespace {

// The number after "key": in a frame, or -1.
long long field(const std::string& frame, const std::string& key) {
    auto at = frame.find("\"" + key + "\":");
    if (at == std::string::npos) return -1;
    // Skips the key, its two quotes and the colon: for "seq":2 that is 3 + 3 characters, and stoll
    // then reads 2 and stops at the first character that isn't a digit.
    return std::stoll(frame.substr(at + key.size() + 3));
}

std::string textField(const std::string& frame, const std::string& key) {
    auto at = frame.find("\"" + key + "\":\"");
    if (at == std::string::npos) return {};
    // One more than in field, for the value's opening quote. The text ends at the next quote, so
    // this suits values without escaped quotes, such as a token.
    at += key.size() + 4;
    return frame.substr(at, frame.find('"', at) - at);
}

bool has(const std::string& frame, const std::string& piece) {
    return frame.find(piece) != std::string::npos;
}

// Two members in room "r"; the joiner's "joined" holds its token.
struct TwoInARoom {
    TwoInARoom() {
        EXPECT_TRUE(lobby.create(ann, "1", roomOfTwo("r"), "Ann").joined);
        EXPECT_TRUE(lobby.joinByName(bob, "1", "r", "Bob").joined);
        // Must be read right after the join, while "joined" is still Bob's last frame. The number
        // beside it is the last frame that Bob's client will claim to have seen.
        bobToken = textField(bob->frames.back(), "resumeToken");
        bobSeen = field(bob->frames.back(), "seq");
    }
    // The 4 keeps the log of past frames short, so that a few calls are enough to overrun it.
    rooms::Lobby lobby{rooms::Limits{}, 4};
    std::shared_ptr<RecordingPeer> ann = std::make_shared<RecordingPeer>();
    std::shared_ptr<RecordingPeer> bob = std::make_shared<RecordingPeer>();
    std::string bobToken;
    long long bobSeen = 0;
};

}  // namespace

TEST(LobbyReconnection, ADroppedMemberComesBackToEveryFrameItMissedOnceInOrder) {
    TwoInARoom room;
    ASSERT_EQ(room.bobToken.size(), 32u);
    // The ticket stands for this one drop, and expire takes it later to end the grace period.
    auto ticket = room.lobby.suspend(room.bob.get());
    ASSERT_TRUE(ticket);
    EXPECT_TRUE(has(room.ann->frames.back(), R"("ev":"playerAway")"));
    EXPECT_TRUE(room.lobby.call(room.ann.get(), "move", {"1"}));
    EXPECT_TRUE(room.lobby.call(room.ann.get(), "move", {"2"}));
    EXPECT_FALSE(room.lobby.call(room.bob.get(), "move", {"x"}));  // the old connection is out

    auto back = std::make_shared<RecordingPeer>();
    // The client proves its seat by the token and says which frame it saw last; what came after
    // that is sent again.
    auto outcome = room.lobby.resume(back, "1", {room.bobToken, std::uint64_t(room.bobSeen)});
    ASSERT_TRUE(outcome.resumed);
    ASSERT_EQ(back->frames.size(), 3u);  // resumed, then both calls; never its own away
    EXPECT_TRUE(has(back->frames[0], R"("ev":"resumed")"));
    EXPECT_TRUE(has(back->frames[1], R"("args":["1"])"));
    EXPECT_TRUE(has(back->frames[2], R"("args":["2"])"));
    // Bob's entry was 2 and his absence 3, so the calls are 4 and 5. The "resumed" frame gives 5
    // both as the current number and as the end of the replay.
    EXPECT_EQ(field(back->frames[2], "seq"), field(back->frames[0], "seq"));
    EXPECT_EQ(field(back->frames[0], "replayTo"), field(back->frames[2], "seq"));
    EXPECT_TRUE(has(room.ann->frames.back(), R"("ev":"playerBack")"));
    // A timer set for the drop may still fire after the return. Its ticket no longer matches an
    // absence, so Bob keeps his seat.
    EXPECT_FALSE(room.lobby.expire(*ticket));  // the grace end of that drop comes to nothing
    EXPECT_TRUE(room.lobby.call(back.get(), "move", {"3"}));
    EXPECT_EQ(room.ann->frames.back(), back->frames.back());
}

TEST(LobbyReconnection, FramesLostWithTheOldConnectionAreSentAgainFromTheLastOneSeen) {
    // The server saw no drop: the new connection displaces the old one and gets what the
    // client reports it never read.
    TwoInARoom room;
    // Bob's old peer receives this call, but the resume below reports the number from before it,
    // as a client would whose connection broke on the way.
    EXPECT_TRUE(room.lobby.call(room.ann.get(), "move", {"lost"}));
    auto back = std::make_shared<RecordingPeer>();
    auto outcome = room.lobby.resume(back, "1", {room.bobToken, std::uint64_t(room.bobSeen)});
    ASSERT_TRUE(outcome.resumed);
    // The outcome hands back the old peer, so the caller learns which connection has lost the
    // seat.
    EXPECT_EQ(outcome.displaced, room.bob);
    ASSERT_EQ(back->frames.size(), 2u);
    EXPECT_TRUE(has(back->frames[1], R"("args":["lost"])"));
    EXPECT_FALSE(has(room.ann->frames.back(), "playerBack"));  // nobody saw it away
    // False means that nothing was removed: the seat now belongs to the new peer, as the call
    // below shows.
    EXPECT_FALSE(room.lobby.leave(room.bob.get(), false));     // the old connection's end
    EXPECT_TRUE(room.lobby.call(back.get(), "move", {"x"}));
}

TEST(LobbyReconnection, TheGracePeriodsEndLeavesTheStayerAloneInAClosedRoom) {
    TwoInARoom room;
    auto ticket = room.lobby.suspend(room.bob.get());
    ASSERT_TRUE(ticket);
    EXPECT_TRUE(room.lobby.expire(*ticket));
    EXPECT_TRUE(has(room.ann->frames.back(), R"("ev":"playerLeft")"));
    auto late = std::make_shared<RecordingPeer>();
    // The token dies with the seat, so coming back too late is refused.
    EXPECT_EQ(room.lobby.resume(late, "1", {room.bobToken, 0}).code, rooms::failure::seatGone);
    // One place is free, yet the room answers as full: once a full room has lost a member it takes
    // no replacement.
    EXPECT_EQ(room.lobby.joinByName(late, "1", "r", "Cid").code, rooms::failure::roomFull);
}

TEST(LobbyReconnection, AnOpenRoomTakesNobodyNewWhileItsMemberIsAway) {
    rooms::Lobby lobby{rooms::Limits{}};
    auto ann = std::make_shared<RecordingPeer>();
    ASSERT_TRUE(lobby.create(ann, "1", roomOfTwo("r"), "Ann").joined);
    std::string token = textField(ann->frames.back(), "resumeToken");
    ASSERT_TRUE(lobby.suspend(ann.get()));
    auto cid = std::make_shared<RecordingPeer>();
    // An absent member keeps the seat, and until the return the room turns newcomers away by name
    // and by search alike.
    EXPECT_EQ(lobby.joinByName(cid, "1", "r", "Cid").code, rooms::failure::roomFull);
    EXPECT_FALSE(lobby.joinRandom(cid, "1", {{"level", "3"}}, 0, "Cid").joined);
    auto back = std::make_shared<RecordingPeer>();
    // Ann saw frame 1, her own creation, and her absence became frame 2.
    ASSERT_TRUE(lobby.resume(back, "1", {token, 1}).resumed);
    // Its own absence was the room's only news since: nothing follows, which it is told.
    EXPECT_EQ(field(back->frames[0], "seq"), 2);
    // Zero says that no replay follows. The number still moves on to 2, so the client doesn't take
    // the next frame for a gap.
    EXPECT_EQ(field(back->frames[0], "replayTo"), 0);
    EXPECT_EQ(back->frames.size(), 1u);
    // With Ann back the room is open again and the same search now succeeds.
    EXPECT_TRUE(lobby.joinRandom(cid, "1", {{"level", "3"}}, 0, "Cid").joined);
}

TEST(LobbyReconnection, AResumeIsRefusedWhenItCannotBeWhole) {
    // Each case spoils one condition of a valid resume and leaves the others right, so the
    // expected code can be traced to it.
    struct Case {
        const char* what;
        int framesMissed;
        std::string token;  // empty: the right one
        const char* version;
        int code;
    };
    const Case cases[] = {
        {"more frames missed than the log keeps", 6, "", "1", rooms::failure::missedTooMuch},
        {"a token nobody was given", 0, "0123456789abcdef0123456789abcdef", "1",
         rooms::failure::seatGone},
        {"another version's client", 0, "", "2", rooms::failure::seatGone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TwoInARoom room;
        ASSERT_TRUE(room.lobby.suspend(room.bob.get()));
        // Six calls after the drop are more than the log of four can hold, so the replay would
        // have a hole.
        for (int i = 0; i < c.framesMissed; ++i) room.lobby.call(room.ann.get(), "m", {});
        auto back = std::make_shared<RecordingPeer>();
        auto outcome = room.lobby.resume(
            back, c.version,
            {c.token.empty() ? room.bobToken : c.token, std::uint64_t(room.bobSeen)});
        EXPECT_FALSE(outcome.resumed);
        EXPECT_EQ(outcome.code, c.code);
        // The refusal is in the outcome alone; the lobby sends the new peer nothing, not even part
        // of the replay.
        EXPECT_TRUE(back->frames.empty());
    }
    TwoInARoom whole;  // a member that lost everything has left: the other is told
    ASSERT_TRUE(whole.lobby.suspend(whole.bob.get()));
    for (int i = 0; i < 6; ++i) whole.lobby.call(whole.ann.get(), "m", {});
    // Asking from frame 0 needs more than the log holds. The failed attempt gives up the seat at
    // once, without waiting for the grace period to end.
    whole.lobby.resume(std::make_shared<RecordingPeer>(), "1", {whole.bobToken, 0});
    EXPECT_TRUE(has(whole.ann->frames.back(), R"("ev":"playerLeft")"));
}

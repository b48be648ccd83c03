// One suite, two transports: the in-process hub must behave as the real server does.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "room_test_clients.h"

namespace {

using roomtest::RecordingClient;

// Serves as the random-join filter that matches a room made by gameRoom("3").
const engine::RoomProperties level3{{"level", "3"}};

// Two seats, so the second member fills the room. The level stands in both property lists because
// a random join can match only what the room lists for the lobby.
engine::RoomOptions gameRoom(const std::string& level) {
    engine::RoomOptions options;
    options.maxPlayers = 2;
    options.customProperties = {{"level", level}};
    options.lobbyProperties = {"level"};
    return options;
}

// Each test runs once per transport. backend_ is declared before clients_, so the clients are
// destroyed first, while the hub or server they talk to still exists.
class RoomServiceSuite : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        if (GetParam() == "hub") {
            backend_ = std::make_unique<roomtest::HubBackend>();
        } else {
            backend_ = std::make_unique<roomtest::ServerBackend>();
        }
    }

    // Returns a client that has finished connecting. The reference stays valid when clients_
    // grows, because the vector holds pointers and the clients themselves do not move. EXPECT is
    // used since ASSERT cannot appear in a function that returns a value.
    RecordingClient& client(const std::string& nickname, const std::string& version = "1") {
        clients_.push_back(std::make_unique<RecordingClient>(backend_->makeService()));
        RecordingClient& made = *clients_.back();
        EXPECT_TRUE(made.service->connect({version, nickname}));
        EXPECT_TRUE(pump([&] { return made.service->isConnected(); }));
        return made;
    }

    // Polls all the clients made through client(), not just the one waited for, since an event
    // such as "entered:Bob" needs the other side polled too. The list is rebuilt on each call and
    // so includes clients added since.
    bool pump(const std::function<bool()>& done) {
        std::vector<RecordingClient*> all;
        for (auto& c : clients_) all.push_back(c.get());
        return roomtest::pumpUntil(all, done);
    }

    // Creates a room of the given level as the game does after a failed random join.
    void createGameRoom(RecordingClient& creator, const std::string& name,
                        const std::string& level = "3") {
        // A failed ASSERT leaves this helper but not the test that called it. The wait matters
        // because createRoom returning true means the request went out, not that the room exists.
        ASSERT_TRUE(creator.service->createRoom(name, gameRoom(level)));
        ASSERT_TRUE(pump([&] { return creator.service->inRoom(); })) << creator.last();
    }

    std::unique_ptr<roomtest::Backend> backend_;
    std::vector<std::unique_ptr<RecordingClient>> clients_;
};

TEST_P(RoomServiceSuite, TwoClientsOfOneLevelMeetInARandomRoom) {
    RecordingClient& creator = client("Ann");
    // The size 0 does not narrow the search: the same arguments find Ann's two-seat room further
    // down.
    ASSERT_TRUE(creator.service->joinRandomRoom(level3, 0));
    // Code 1 is the answer when no open room matches the filter.
    ASSERT_TRUE(pump([&] { return creator.heard("randomFailed:1"); }));
    createGameRoom(creator, "");
    EXPECT_EQ(creator.service->playerCount(), 1);
    EXPECT_FALSE(creator.service->roomName().empty());

    RecordingClient& joiner = client("Bob");
    ASSERT_TRUE(joiner.service->joinRandomRoom(level3, 0));
    // Waits for both sides, since the joiner's own confirmation and the news to the creator travel
    // separately.
    ASSERT_TRUE(pump([&] { return joiner.service->inRoom() && creator.heard("entered:Bob"); }));

    EXPECT_EQ(joiner.service->roomName(), creator.service->roomName());
    // The 2 was read inside onJoinedRoom, so the roster must already be complete when that
    // callback runs.
    EXPECT_EQ(joiner.last(), "joined:2");
    std::vector<engine::RoomPlayer> players = joiner.service->players();
    ASSERT_EQ(players.size(), 2u);
    EXPECT_EQ(players[0].nickname, "Ann");  // creator first, in order of entering
    EXPECT_EQ(players[1].nickname, "Bob");
    EXPECT_EQ(players[0].actorNumber, creator.service->localActorNumber());
    EXPECT_EQ(players[1].actorNumber, joiner.service->localActorNumber());
    EXPECT_EQ(creator.service->playerCount(), 2);
    EXPECT_EQ(joiner.service->roomProperties().at("level"), "3");
}

TEST_P(RoomServiceSuite, DifferentLevelsOrVersionsNeverMeet) {
    RecordingClient& creator = client("Ann");
    createGameRoom(creator, "room77", "3");

    RecordingClient& otherLevel = client("Bob");
    RecordingClient& otherVersion = client("Cid", "2");
    // room77 has level 3 and version "1": Bob misses it by level, Cid by version alone.
    ASSERT_TRUE(otherLevel.service->joinRandomRoom({{"level", "4"}}, 0));
    ASSERT_TRUE(otherVersion.service->joinRandomRoom(level3, 0));
    ASSERT_TRUE(pump([&] {
        return otherLevel.heard("randomFailed:1") && otherVersion.heard("randomFailed:1");
    }));

    // Another version does not even see the name.
    ASSERT_TRUE(otherVersion.service->joinRoom("room77"));
    // Code 2 means no such room, the same answer an unused name gets.
    ASSERT_TRUE(pump([&] { return otherVersion.heard("joinFailed:2"); }));
    // A filter on a property the room does not list in the lobby matches nothing.
    RecordingClient& unlisted = client("Dee");
    engine::RoomOptions hidden = gameRoom("5");
    hidden.lobbyProperties.clear();
    RecordingClient& hider = client("Eve");
    ASSERT_TRUE(hider.service->createRoom("", hidden));
    // The hidden room must exist before the search starts, or the failure would prove nothing
    // about the filter.
    ASSERT_TRUE(pump([&] { return hider.service->inRoom(); }));
    ASSERT_TRUE(unlisted.service->joinRandomRoom({{"level", "5"}}, 0));
    ASSERT_TRUE(pump([&] { return unlisted.heard("randomFailed:1"); }));
    EXPECT_EQ(creator.service->playerCount(), 1);
}

TEST_P(RoomServiceSuite, PersonalRoomIsCreatedAndJoinedByName) {
    RecordingClient& inviter = client("Ann");
    // The name is tried first and created after the failure, the way a personal room comes into
    // being.
    ASSERT_TRUE(inviter.service->joinRoom("room1234"));
    ASSERT_TRUE(pump([&] { return inviter.heard("joinFailed:2"); }));
    createGameRoom(inviter, "room1234");
    EXPECT_EQ(inviter.service->roomName(), "room1234");

    RecordingClient& friendClient = client("Bob");
    ASSERT_TRUE(friendClient.service->joinRoom("room1234"));
    ASSERT_TRUE(pump([&] { return friendClient.service->inRoom(); }));
    EXPECT_EQ(friendClient.service->playerCount(), 2);

    RecordingClient& late = client("Cid");
    // The third comer is told 3 because both seats are taken. Creating under the same name then
    // answers 4, and neither failure puts the client in a room.
    ASSERT_TRUE(late.service->joinRoom("room1234"));
    ASSERT_TRUE(pump([&] { return late.heard("joinFailed:3"); }));  // full
    ASSERT_TRUE(late.service->createRoom("room1234", gameRoom("3")));
    ASSERT_TRUE(pump([&] { return late.heard("createFailed:4"); }));  // name taken
    EXPECT_FALSE(late.service->inRoom());
}

// The game ends a match when the opponent leaves, so nobody may sit down in one that has
// started; a room that never filled is still waiting and takes the next comer.
TEST_P(RoomServiceSuite, ARoomThatWasFullTakesNobodyNew) {
    RecordingClient& ann = client("Ann");
    createGameRoom(ann, "");
    RecordingClient& bob = client("Bob");
    ASSERT_TRUE(bob.service->joinRandomRoom(level3, 0));
    ASSERT_TRUE(pump([&] { return bob.service->inRoom() && ann.service->playerCount() == 2; }));
    ASSERT_TRUE(bob.service->leaveRoom());
    // Bob must be out on his own side as well, because joinRoom further down is refused locally
    // while he is still in a room.
    ASSERT_TRUE(pump([&] { return ann.heard("left:Bob") && !bob.service->inRoom(); }));

    RecordingClient& cid = client("Cid");
    ASSERT_TRUE(cid.service->joinRandomRoom(level3, 0));
    // One seat is free again, yet the room is no longer offered to a random search, and joining it
    // by name answers 3 as if it were full. Bob, who sat there before, gets the same answer.
    ASSERT_TRUE(pump([&] { return cid.heard("randomFailed:1"); }));
    ASSERT_TRUE(cid.service->joinRoom(ann.service->roomName()));
    ASSERT_TRUE(pump([&] { return cid.heard("joinFailed:3"); }));
    ASSERT_TRUE(bob.service->joinRoom(ann.service->roomName()));
    ASSERT_TRUE(pump([&] { return bob.heard("joinFailed:3"); }));
    EXPECT_EQ(ann.service->playerCount(), 1);

    engine::RoomOptions three = gameRoom("4");
    // With three seats, two members never fill the room, so it stays open. It goes from 2 of 3 to
    // 1 of 3 when Bob leaves, and Dee can then be seated.
    three.maxPlayers = 3;
    ASSERT_TRUE(cid.service->createRoom("", three));
    ASSERT_TRUE(pump([&] { return cid.service->inRoom(); }));
    ASSERT_TRUE(bob.service->joinRoom(cid.service->roomName()));
    // Bob's own join must have completed before he may leave again.
    ASSERT_TRUE(pump([&] { return cid.service->playerCount() == 2 && bob.service->inRoom(); }));
    ASSERT_TRUE(bob.service->leaveRoom());
    ASSERT_TRUE(pump([&] { return cid.heard("left:Bob"); }));
    RecordingClient& dee = client("Dee");
    ASSERT_TRUE(dee.service->joinRandomRoom({{"level", "4"}}, 3));
    ASSERT_TRUE(pump([&] { return dee.service->inRoom(); }));
    EXPECT_EQ(dee.service->roomName(), cid.service->roomName());
}

TEST_P(RoomServiceSuite, GeneratedNamesAreUnique) {
    RecordingClient& first = client("Ann");
    RecordingClient& second = client("Bob");
    // An empty name asks the service to make one up.
    createGameRoom(first, "");
    createGameRoom(second, "");
    EXPECT_NE(first.service->roomName(), second.service->roomName());
}

TEST_P(RoomServiceSuite, DisconnectIsSeenAsPlayerLeftAndAnEmptyRoomIsGone) {
    RecordingClient& creator = client("Ann");
    createGameRoom(creator, "room5");
    RecordingClient& joiner = client("Bob");
    ASSERT_TRUE(joiner.service->joinRoom("room5"));
    ASSERT_TRUE(pump([&] { return creator.service->playerCount() == 2; }));

    // Unlike dropConnection, this is final: the other member hears "left" and not "away", and the
    // client is out of its room.
    joiner.service->disconnect();
    ASSERT_TRUE(pump([&] { return creator.heard("left:Bob") && joiner.heard("disconnected"); }));
    EXPECT_EQ(creator.service->playerCount(), 1);
    EXPECT_FALSE(joiner.service->isConnected());
    EXPECT_FALSE(joiner.service->inRoom());

    // Leaving returns the creator to the master server; the room then no longer exists.
    ASSERT_TRUE(creator.service->leaveRoom());
    // Checks the latest event rather than heard(), because "connected" is already in the record
    // from the first connect and would match at once.
    ASSERT_TRUE(pump([&] { return !creator.service->inRoom() && creator.last() == "connected"; }));
    RecordingClient& seeker = client("Cid");
    ASSERT_TRUE(seeker.service->joinRoom("room5"));
    ASSERT_TRUE(pump([&] { return seeker.heard("joinFailed:2"); }));
}

TEST_P(RoomServiceSuite, DestroyedClientLeavesItsRoomAtOnce) {
    RecordingClient& creator = client("Ann");
    createGameRoom(creator, "room6");
    // Built outside client() so that the test can destroy it. The fixture's pump does not know
    // this client, which is why the condition below polls it by hand.
    auto joiner = std::make_unique<RecordingClient>(backend_->makeService());
    ASSERT_TRUE(joiner->service->connect({"1", "Bob"}));
    ASSERT_TRUE(
        roomtest::pumpUntil({joiner.get()}, [&] { return joiner->service->isConnected(); }));
    ASSERT_TRUE(joiner->service->joinRoom("room6"));
    ASSERT_TRUE(pump([&] {
        joiner->service->poll();
        return creator.service->playerCount() == 2;
    }));
    // Destroying it without leaveRoom or disconnect must still reach Ann as an ordinary departure.
    joiner.reset();  // a client that goes away says goodbye on its way
    ASSERT_TRUE(pump([&] { return creator.heard("left:Bob"); }));
    EXPECT_EQ(creator.service->playerCount(), 1);
}

// A connection that drops while in a room comes back by itself: the other member hears the
// absence and the return, and each call sent meanwhile either way arrives once, in order.
TEST_P(RoomServiceSuite, ADroppedConnectionComesBackToItsRoomWithEveryCallOnce) {
    RecordingClient& ann = client("Ann");
    createGameRoom(ann, "room8");
    RecordingClient& bob = client("Bob");
    ASSERT_TRUE(bob.service->joinRoom("room8"));
    ASSERT_TRUE(pump([&] { return ann.service->playerCount() == 2 && bob.service->inRoom(); }));
    ASSERT_TRUE(bob.service->sendCall("before", {}));
    // A call comes back to its sender as well, so both records hold one entry.
    ASSERT_TRUE(pump([&] { return ann.calls.size() == 1 && bob.calls.size() == 1; }));

    bob.service->dropConnection();
    // The call is accepted although the connection has just been dropped; it has to be kept and
    // delivered after the return.
    ASSERT_TRUE(bob.service->sendCall("fromBob", {"while dropping"}));
    ASSERT_TRUE(pump([&] { return ann.heard("away:Bob") && bob.heard("reconnecting"); }));
    // While reconnecting, the client still counts as being in its room, so the game need not tear
    // the match down.
    EXPECT_TRUE(bob.service->inRoom());
    ASSERT_TRUE(ann.service->sendCall("missed", {"1"}));
    ASSERT_TRUE(ann.service->sendCall("missed", {"2"}));
    // Four calls on each side: "before", "fromBob" and the two "missed". Each side counts its own
    // calls too.
    ASSERT_TRUE(pump([&] {
        return bob.heard("reconnected") && ann.heard("back:Bob") && bob.calls.size() == 4 &&
               ann.calls.size() == 4;
    }));
    // A multiset ignores how Bob's call and Ann's calls interleave, which is not fixed here, but
    // still shows a call that arrived twice.
    auto names = [](const RecordingClient& c) {
        std::multiset<std::string> seen;
        for (const auto& call : c.calls)
            seen.insert(call.name + ":" + (call.args.empty() ? "" : call.args[0]));
        return seen;
    };
    const std::multiset<std::string> all{"before:", "fromBob:while dropping", "missed:1",
                                         "missed:2"};
    EXPECT_EQ(names(bob), all);
    EXPECT_EQ(names(ann), all);
    // Ann's two calls keep their order on Bob's side.
    std::vector<std::string> annsOnBob;
    for (const auto& call : bob.calls)
        if (call.name == "missed") annsOnBob.push_back(call.args[0]);
    EXPECT_EQ(annsOnBob, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(bob.service->playerCount(), 2);
    EXPECT_FALSE(bob.heard("disconnected"));

    // Back for good: calls flow as before, nothing is repeated later.
    ASSERT_TRUE(bob.service->sendCall("after", {}));
    // The wait needs exactly five on both sides, so a replayed old call that pushed a count past
    // five would make it time out.
    ASSERT_TRUE(pump([&] { return ann.calls.size() == 5 && bob.calls.size() == 5; }));
}

// The room's latest frame is often about the returning member itself (its own absence),
// which it never receives: its calls must go out at once all the same, not wait for the
// other member to say something. Twice, since the second return starts from the first's.
TEST_P(RoomServiceSuite, AReturnWithNothingMissedSendsItsCallsAtOnce) {
    RecordingClient& ann = client("Ann");
    createGameRoom(ann, "room9");
    RecordingClient& bob = client("Bob");
    ASSERT_TRUE(bob.service->joinRoom("room9"));
    ASSERT_TRUE(pump([&] { return ann.service->playerCount() == 2 && bob.service->inRoom(); }));
    for (int drop = 1; drop <= 2; ++drop) {
        SCOPED_TRACE(drop);
        // Both records have the same length at this point, so one number serves for both: 0 in the
        // first round, which waits for 1, and 1 in the second, which waits for 2.
        const std::size_t before = ann.calls.size();
        const std::string back = "back:Bob";
        // Without clearing, the second round would find the first round's "back:Bob" and
        // "reconnected" and go on before the connection had returned.
        ann.events.clear();
        bob.events.clear();
        bob.service->dropConnection();
        ASSERT_TRUE(pump([&] { return ann.heard(back) && bob.heard("reconnected"); }));
        ASSERT_TRUE(bob.service->sendCall("yourTurn", {std::to_string(drop)}));
        // Ann sends nothing in this test, so the call can arrive only if Bob's side sends it
        // unprompted.
        ASSERT_TRUE(pump([&] { return ann.calls.size() == before + 1; }));
        EXPECT_EQ(ann.calls.back().args, (std::vector<std::string>{std::to_string(drop)}));
        ASSERT_TRUE(pump([&] { return bob.calls.size() == before + 1; }));
    }
}

TEST_P(RoomServiceSuite, CallsReachEveryMemberInOneOrderKeepingEachSendersOrder) {
    RecordingClient& a = client("Ann");
    createGameRoom(a, "");
    RecordingClient& b = client("Bob");
    ASSERT_TRUE(b.service->joinRoom(a.service->roomName()));
    // Bob must know he is in the room before he sends, or sendCall would refuse his first call.
    ASSERT_TRUE(pump([&] { return a.service->playerCount() == 2 && b.service->inRoom(); }));

    const int perSender = 50;
    // The two senders alternate, so 50 calls each make 100 in every record and give the transport
    // a real interleaving to settle.
    for (int i = 0; i < perSender; ++i) {
        ASSERT_TRUE(
            a.service->sendCall("dropCardReceiver", {"Card_" + std::to_string(i), "player1"}));
        ASSERT_TRUE(b.service->sendCall("pullDiscard", {std::to_string(i)}));
    }
    ASSERT_TRUE(
        pump([&] { return a.calls.size() == 2 * perSender && b.calls.size() == 2 * perSender; }));

    for (RecordingClient* member : {&a, &b}) {
        std::map<int, int> nextFromSender;
        for (const roomtest::ReceivedCall& call : member->calls) {
            // A new sender starts at 0 and the counter moves on after each read: Ann's first call
            // must be Card_0, her next Card_1. A lost, repeated or swapped call therefore fails at
            // the first one out of step.
            int expected = nextFromSender[call.sender]++;
            if (call.sender == a.service->localActorNumber()) {
                EXPECT_EQ(call.name, "dropCardReceiver");
                EXPECT_EQ(call.args, (std::vector<std::string>{"Card_" + std::to_string(expected),
                                                               "player1"}));
            } else {
                EXPECT_EQ(call.name, "pullDiscard");
                EXPECT_EQ(call.args, std::vector<std::string>{std::to_string(expected)});
            }
        }
    }
    // Both members see the same interleaving.
    for (std::size_t i = 0; i < a.calls.size(); ++i) {
        // Both records hold 100 calls after the wait, so the same index is valid in each.
        EXPECT_EQ(a.calls[i].sender, b.calls[i].sender);
        EXPECT_EQ(a.calls[i].args, b.calls[i].args);
    }
}

TEST_P(RoomServiceSuite, ArgumentsTravelUnchanged) {
    RecordingClient& a = client("Ann");
    createGameRoom(a, "");
    // Covers an empty text, commas, quotes and backslashes, control characters and multi-byte
    // UTF-8, which suffer if a transport joins or escapes arguments carelessly.
    const std::vector<std::string> args{"", "A,B,C,,special,", "quote \" back\\slash",
                                        "line\nbreak\ttab", "caf\xc3\xa9 \xe2\x98\x85"};
    ASSERT_TRUE(a.service->sendCall("kuzoClickedReceiver", args));
    // Ann is alone in the room, so what is compared is her own call after its trip through the
    // transport.
    ASSERT_TRUE(pump([&] { return a.calls.size() == 1; }));
    EXPECT_EQ(a.calls[0].args, args);
    EXPECT_EQ(a.calls[0].sender, a.service->localActorNumber());
}

TEST_P(RoomServiceSuite, RequestsOutsideTheirStateOrBoundsAreRefusedLocally) {
    RecordingClient& a = client("Ann");
    // A refusal shows as false straight from the call, so there is no event to wait for.
    EXPECT_FALSE(a.service->sendCall("x", {}));  // not in a room
    EXPECT_FALSE(a.service->leaveRoom());
    // Names have limits of their own: 200 characters are too many, and a line break is not
    // allowed.
    EXPECT_FALSE(a.service->joinRoom(std::string(200, 'n')));
    EXPECT_FALSE(a.service->createRoom("bad\nname", gameRoom("3")));
    engine::RoomOptions tooMany = gameRoom("3");
    tooMany.maxPlayers = 0;
    EXPECT_FALSE(a.service->createRoom("", tooMany));
    // From here Ann is in a room, so the two oversized calls below are refused for their size, not
    // for her state. One has too many arguments, the other a single argument that is too long.
    createGameRoom(a, "");
    EXPECT_FALSE(a.service->joinRoom("other"));  // already in a room
    EXPECT_FALSE(a.service->sendCall("x", std::vector<std::string>(100, "a")));
    EXPECT_FALSE(a.service->sendCall("x", {std::string(5000, 'a')}));
}

TEST_P(RoomServiceSuite, JoinRandomOrCreatePairsClientsThatSearchTogether) {
    std::vector<RecordingClient*> searchers;
    for (int i = 0; i < 6; ++i) searchers.push_back(&client("p" + std::to_string(i)));
    // All six requests go out before any client is polled again, so the searches overlap and the
    // service has to pair them instead of opening six rooms.
    for (RecordingClient* searcher : searchers) {
        ASSERT_TRUE(searcher->service->joinRandomOrCreateRoom(level3, gameRoom("3")));
    }
    ASSERT_TRUE(pump([&] {
        for (RecordingClient* s : searchers) {
            if (s->service->playerCount() != 2) return false;
        }
        return true;
    }));
    // Six clients with two to a room must give three different names; a count of 2 on each client
    // alone would not show that.
    std::map<std::string, int> members;
    for (RecordingClient* s : searchers) ++members[s->service->roomName()];
    EXPECT_EQ(members.size(), 3u);
}

TEST_P(RoomServiceSuite, LobbyJoinIsConfirmed) {
    RecordingClient& a = client("Ann");
    ASSERT_TRUE(a.service->joinLobby());
    ASSERT_TRUE(pump([&] { return a.heard("lobby"); }));
    EXPECT_FALSE(a.service->inRoom());
}

// The lambda uses the parameter as the test's suffix, so a failure reads as ending in /hub or
// /server rather than in an index.
INSTANTIATE_TEST_SUITE_P(Transports, RoomServiceSuite, ::testing::Values("hub", "server"),
                         [](const auto& info) { return info.param; });

}  // namespace

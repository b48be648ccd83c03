// The rules of rooms, once for the hub and the server's lobby: each case is a sequence of
// requests by named players, each with the outcome it must have.
#include "common/room_rules.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using common::RoomProperties;
namespace failure = common::roomFailure;

enum class Op { create, byName, random, randomOrCreate, leave };

// One request and its required outcome. The defaults describe a room for two that lists level 3
// and a search for the same level, so a row in the table states only what differs.
struct Step {
    std::string who;
    Op op = Op::create;
    std::string name;  // create, byName
    int maxPlayers = 2;
    RoomProperties properties{{"level", "3"}};
    std::vector<std::string> listed{"level"};
    RoomProperties expected{{"level", "3"}};  // random, randomOrCreate
    std::string version = "1";
    // The outcome: the room entered and the actor number given, or the refusal's code; for
    // a leave, whether the room went with it.
    std::string room;
    int actor = 0;
    // Zero means that the step must succeed; play() then compares room and actor instead.
    int refusal = 0;
    bool gone = false;

    // Each setter assigns through the comma operator and returns the step itself, so calls can be
    // chained on a temporary. The finished step is copied into the table before that temporary
    // ends.
    Step& in(std::string v) { return version = std::move(v), *this; }
    Step& max(int m) { return maxPlayers = m, *this; }
    Step& enters(std::string r, int a) { return room = std::move(r), actor = a, *this; }
    Step& refused(int code) { return refusal = code, *this; }
    Step& removesRoom() { return gone = true, *this; }
};

Step create(std::string who, std::string name) {
    Step step{std::move(who), Op::create, std::move(name)};
    return step;
}
Step byName(std::string who, std::string name) {
    return Step{std::move(who), Op::byName, std::move(name)};
}
Step random(std::string who, RoomProperties expected = {{"level", "3"}}) {
    Step step{std::move(who), Op::random};
    step.expected = std::move(expected);
    // A search with maximum 0 can enter the table's rooms for two, while max(3) is refused by
    // them. The default of 2 would make every search ask for a size.
    step.maxPlayers = 0;
    return step;
}
// The name stays empty, so a room made by this request gets a generated one such as "room-1". The
// default maximum of 2 applies to it.
Step randomOrCreate(std::string who) {
    return Step{std::move(who), Op::randomOrCreate};
}
Step leave(std::string who) {
    return Step{std::move(who), Op::leave};
}

struct Case {
    const char* title;
    std::vector<Step> steps;
};

using Directory = common::RoomDirectory<common::RoomRecord>;

// Runs the steps as a service would: each player in at most one room.
void play(const Case& c) {
    // A new directory for each case keeps rooms and generated names from carrying over, so
    // "room-1" can be expected in more than one case.
    Directory directory;
    // Remembers which room each player entered, because a leave step names only the player.
    std::map<std::string, Directory::RoomPtr> seats;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        // Adds the case and the step, counted from 1, to the message of a failure anywhere below.
        SCOPED_TRACE(std::string(c.title) + ", step " + std::to_string(i + 1) + " by " + step.who);
        if (step.op == Op::leave) {
            // Indexing with an unknown player inserts an empty pointer, which this assertion
            // catches before it is dereferenced. A failed ASSERT returns from play() only, so the
            // remaining cases still run.
            ASSERT_TRUE(seats[step.who]) << "the table leaves a player who is in no room";
            EXPECT_EQ(directory.leave(*seats[step.who]), step.gone);
            // The seat goes after the directory has used the room. If it stayed, a second leave by
            // the same player would pass the assertion above.
            seats.erase(step.who);
            continue;
        }
        // Built for every request, but only create and randomOrCreate hand it on.
        common::RoomShape shape{step.name, step.maxPlayers, step.properties, step.listed};
        Directory::Found found;
        switch (step.op) {
            case Op::create:
                found = directory.create(step.version, shape);
                break;
            case Op::byName:
                found = directory.findByName(step.version, step.name);
                break;
            case Op::random:
                // A plain search gets the maximum as an argument of its own, while
                // findRandomOrCreate gets it inside the shape that would also describe the new
                // room.
                found = directory.findRandom(step.version, step.expected, step.maxPlayers);
                break;
            case Op::randomOrCreate:
                found = directory.findRandomOrCreate(step.version, step.expected, shape);
                break;
            // Leaves were handled before the switch; the label keeps every value of Op listed.
            case Op::leave:
                break;
        }
        // A refused step does not touch seats, so the player keeps the place held before. The
        // directory must give a message along with the code.
        if (step.refusal != 0) {
            EXPECT_FALSE(found);
            EXPECT_EQ(found.refusal.code, step.refusal) << found.refusal.message;
            EXPECT_FALSE(found.refusal.message.empty());
            continue;
        }
        ASSERT_TRUE(found) << found.refusal.message;
        EXPECT_EQ(found.room->name, step.room);
        // Finding or creating a room does not seat anyone: the creator too gets actor number 1
        // only from this call. Exactly one enter per successful step keeps the later numbers
        // right.
        EXPECT_EQ(directory.enter(*found.room), step.actor);
        seats[step.who] = found.room;
    }
}

TEST(RoomRules, TableOfRequestSequences) {
    // Steps within a case build on each other, so their order matters. In the room for three, a
    // and b are actors 1 and 2; b leaves, c becomes 3, and b returns as 4, not 2. Now three
    // players are inside and d is refused. In the last case "room-1" was taken by hand, so the
    // generated names are "room-2" and "room-3".
    const std::vector<Case> cases = {
        {"a named room takes players up to its maximum",
         {byName("a", "r").refused(failure::roomNotFound), create("a", "r").enters("r", 1),
          create("b", "r").refused(failure::nameTaken), byName("b", "r").enters("r", 2),
          byName("c", "r").refused(failure::roomFull)}},
        {"a room that was full takes nobody after a leave",
         {create("a", "r").enters("r", 1), byName("b", "r").enters("r", 2), leave("b"),
          byName("c", "r").refused(failure::roomFull), byName("b", "r").refused(failure::roomFull),
          random("c").refused(failure::noMatch), randomOrCreate("c").enters("room-1", 1)}},
        {"a room that never filled stays open and counts actors on",
         {create("a", "r").max(3).enters("r", 1), byName("b", "r").enters("r", 2), leave("b"),
          random("c").max(3).enters("r", 3), byName("b", "r").enters("r", 4),
          byName("d", "r").refused(failure::roomFull)}},
        {"a room is gone with its last member and its name is free again",
         {create("a", "r").enters("r", 1), byName("b", "r").enters("r", 2), leave("a"),
          leave("b").removesRoom(), byName("a", "r").refused(failure::roomNotFound),
          create("a", "r").enters("r", 1)}},
        {"versions never meet",
         {create("a", "r").enters("r", 1), byName("b", "r").in("2").refused(failure::roomNotFound),
          random("b").in("2").refused(failure::noMatch), create("b", "r").in("2").enters("r", 1),
          byName("c", "r").in("2").enters("r", 2)}},
        {"random joins match listed properties and the maximum",
         {create("a", "r").enters("r", 1), random("b", {{"level", "4"}}).refused(failure::noMatch),
          random("b", {{"level", "3"}, {"mode", "x"}}).refused(failure::noMatch),
          random("b").max(3).refused(failure::noMatch), random("b", {}).max(2).enters("r", 2)}},
        {"a property not listed in the lobby is invisible to random joins",
         [] {
             // No setter exists for the listed names, so the step is changed inside a lambda. The
             // room still has level 3 but does not list it: a search for level 3 finds nothing,
             // and a search without conditions enters.
             Step hidden = create("a", "r");
             hidden.listed.clear();
             return std::vector<Step>{hidden.enters("r", 1), random("b").refused(failure::noMatch),
                                      random("b", {}).enters("r", 2)};
         }()},
        {"random joins take the oldest open room",
         {create("a", "old").enters("old", 1), create("b", "new").enters("new", 1),
          random("c").enters("old", 2), random("d").enters("new", 2),
          random("e").refused(failure::noMatch)}},
        {"searchers pair up: join the oldest open match, else create",
         {randomOrCreate("a").enters("room-1", 1), randomOrCreate("b").enters("room-1", 2),
          randomOrCreate("c").enters("room-2", 1), randomOrCreate("d").enters("room-2", 2)}},
        {"generated names skip names that are taken",
         {create("a", "room-1").enters("room-1", 1), create("b", "").enters("room-2", 1),
          create("c", "").enters("room-3", 1)}},
    };
    for (const Case& c : cases) play(c);
}

}  // namespace

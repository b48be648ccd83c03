// The rules of rooms, written once for every room service: the in-process hub of the client
// and kuzo-rooms' lobby keep their rooms in a RoomDirectory and differ only in how they reach
// the members. A room is found by version and name (versions never meet); it holds at most
// its maximum and takes nobody once it has been full (its match has started); a random join
// takes the oldest open room whose lobby-listed properties match; an empty name is replaced by
// a generated unique one; a room is gone with its last member.
//
// Pure data, no I/O and no locking: the caller holds its own lock around every call.
#pragma once

#include <cassert>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace common {

using RoomProperties = std::map<std::string, std::string>;

// Why a room could not be entered; the codes are the ones both the wire and the clients use.
namespace roomFailure {
inline constexpr int noMatch = 1;
inline constexpr int roomNotFound = 2;
inline constexpr int roomFull = 3;
inline constexpr int nameTaken = 4;
}  // namespace roomFailure

struct RoomRefusal {
    int code = 0;
    std::string message;
};

// What a room is made with.
struct RoomShape {
    std::string name;  // empty: a generated unique name
    int maxPlayers = 2;
    RoomProperties properties;
    std::vector<std::string> lobbyProperties;
};

// A room as the rules see it; a service derives its own room from it to add the members.
struct RoomRecord {
    std::string name;
    std::string version;
    int maxPlayers = 2;
    RoomProperties properties;
    std::vector<std::string> lobbyProperties;  // the properties matchmaking may look at
    std::uint64_t sequence = 0;                // creation order: random joins prefer older
    int nextActor = 1;                         // actor numbers are never reused in a room
    int memberCount = 0;
    bool closed = false;  // it has held its maximum: nobody enters again
    // Members whose connection dropped and who may still come back: their place is kept,
    // so nobody new enters meanwhile.
    int awayCount = 0;
};

// Every expected property is listed in the lobby and has the expected value.
bool matchesFilter(const RoomRecord& room, const RoomProperties& expected);
// A random join of this version, filter and maximum (0: any) may take the room.
bool takesRandomJoin(const RoomRecord& room, const std::string& version,
                     const RoomProperties& expected, int expectedMax);
// Why a join by name may not enter the room, or a refusal with code 0 when it may.
RoomRefusal namedJoinRefusal(const RoomRecord& room);
// One key for a version and a name; versions carry no control characters.
std::string roomKey(const std::string& version, const std::string& name);

template <class Room>
class RoomDirectory {
    static_assert(std::is_base_of_v<RoomRecord, Room>, "a room of the directory is a RoomRecord");

  public:
    using RoomPtr = std::shared_ptr<Room>;

    // A room to enter, or why there is none.
    struct Found {
        RoomPtr room;
        RoomRefusal refusal;
        explicit operator bool() const { return room != nullptr; }
    };

    // The oldest open room a random join may take.
    Found findRandom(const std::string& version, const RoomProperties& expected,
                     int expectedMax) const {
        for (const auto& [sequence, room] : open_) {
            if (takesRandomJoin(*room, version, expected, expectedMax)) return {room, {}};
        }
        return {nullptr, {roomFailure::noMatch, "no open room matches"}};
    }

    Found findByName(const std::string& version, const std::string& name) const {
        auto found = rooms_.find(roomKey(version, name));
        if (found == rooms_.end()) {
            return {nullptr, {roomFailure::roomNotFound, "no room named " + name}};
        }
        RoomRefusal refusal = namedJoinRefusal(*found->second);
        if (refusal.code != 0) return {nullptr, std::move(refusal)};
        return {found->second, {}};
    }

    // The room of that name, whether or not it takes anybody; null when there is none.
    RoomPtr find(const std::string& version, const std::string& name) const {
        auto found = rooms_.find(roomKey(version, name));
        return found == rooms_.end() ? nullptr : found->second;
    }

    // Makes an empty room; the creator enters it next.
    Found create(const std::string& version, const RoomShape& shape) {
        std::string name = shape.name.empty() ? generateName(version) : shape.name;
        std::string key = roomKey(version, name);
        if (rooms_.count(key) != 0) {
            return {nullptr, {roomFailure::nameTaken, "a room named " + name + " exists"}};
        }
        auto room = std::make_shared<Room>();
        room->name = std::move(name);
        room->version = version;
        room->maxPlayers = shape.maxPlayers;
        room->properties = shape.properties;
        room->lobbyProperties = shape.lobbyProperties;
        room->sequence = nextSequence_++;
        rooms_[key] = room;
        open_[room->sequence] = room;
        return {room, {}};
    }

    // The oldest open match for the shape's properties, or a new room of that shape with a
    // generated name.
    Found findRandomOrCreate(const std::string& version, const RoomProperties& expected,
                             RoomShape shape) {
        if (Found found = findRandom(version, expected, shape.maxPlayers)) return found;
        shape.name.clear();
        return create(version, shape);
    }

    // Counts a new member in; returns its actor number. The room closes once it is full.
    int enter(Room& room) {
        assert(room.memberCount < room.maxPlayers && !room.closed &&
               "entering a room that the rules refuse");
        ++room.memberCount;
        if (room.memberCount >= room.maxPlayers) {
            room.closed = true;
            open_.erase(room.sequence);
        }
        return room.nextActor++;
    }

    // Counts a member out; true when that was the last one and the room is gone. A place
    // freed in a room that has started stays empty: the room is not reopened.
    bool leave(Room& room) {
        assert(room.memberCount > 0 && "leaving a room that has nobody in it");
        if (--room.memberCount > 0) return false;
        rooms_.erase(roomKey(room.version, room.name));
        open_.erase(room.sequence);
        return true;
    }

    std::size_t size() const { return rooms_.size(); }

  private:
    std::string generateName(const std::string& version) {
        for (;;) {
            std::string name = "room-" + std::to_string(nextGeneratedName_++);
            if (rooms_.count(roomKey(version, name)) == 0) return name;
        }
    }

    std::map<std::string, RoomPtr> rooms_;   // by roomKey(version, name)
    std::map<std::uint64_t, RoomPtr> open_;  // never filled, by age
    std::uint64_t nextSequence_ = 1;
    std::uint64_t nextGeneratedName_ = 1;
};

}  // namespace common

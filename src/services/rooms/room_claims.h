// The lobby's rooms as Redis holds them when several kuzo-rooms nodes serve one lobby. Every
// change of a room's count is one Lua script, run atomically by Redis: a random join takes
// the oldest open room of its filter or opens a new one, a named room exists once across all
// nodes, and no room is claimed past its maximum. Each room records its owner (the node that
// keeps its members); the owner refreshes the room's TTL, so the rooms of a node that died
// leave the lobby within `roomTtl`.
//
// Keys all carry the hash tag of the prefix, so a Redis cluster keeps them in one slot.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "common/room_rules.h"
#include "services/rooms/redis_link.h"

namespace rooms {

struct Claim {
    bool granted = false;
    common::RoomRefusal refusal;  // when not granted
    std::string name;             // the room's name (generated for a new unnamed room)
    std::string owner;            // the node that keeps its members
    bool created = false;         // a new room, owned by the claiming node
};

// What the owner knows of one of its rooms, to announce it again when Redis lost it.
struct RoomSnapshot {
    std::string version;
    common::RoomShape shape;  // its name, maximum and properties
    int count = 0;            // places taken
    bool closed = false;
    std::uint64_t age = 0;  // its place among the open rooms: older ones are found first
};

class RoomClaims {
  public:
    static constexpr std::chrono::milliseconds roomTtl{5000};
    static constexpr std::chrono::milliseconds nodeTtl{3000};

    RoomClaims(const redis::Address& address, std::string node, std::string prefix = "{kuzo}:");

    const std::string& node() const { return node_; }

    // A place in the oldest open room of this version whose lobby-listed properties hold the
    // expected ones (and whose maximum is expectedMax, when not 0).
    Claim random(const std::string& version, const common::RoomProperties& expected,
                 int expectedMax);
    // The same, or a new room of the shape (its name generated) owned by this node.
    Claim randomOrCreate(const std::string& version, const common::RoomProperties& expected,
                         const common::RoomShape& shape);
    // A new room owned by this node with the creator's place; an empty name is generated.
    Claim create(const std::string& version, const common::RoomShape& shape);
    // A place in the named room, wherever it lives.
    Claim join(const std::string& version, const std::string& name);
    // Gives a place back (a member left); the room is gone with its last place.
    void release(const std::string& version, const std::string& name);

    struct Refreshed {
        std::string boot;       // marks the Redis that answered: a restart changes it
        bool wasAlive = false;  // this node's liveness had not lapsed before this refresh
        std::vector<std::pair<std::string, std::string>> missing;  // rooms Redis no longer held
    };
    // The owner's heartbeat: keeps this node and its rooms alive for another TTL.
    Refreshed refresh(const std::vector<std::pair<std::string, std::string>>& ownedRooms);
    // Writes the rooms again (after `missing`); answers the names another node has taken
    // meanwhile, which stay out of the lobby.
    std::vector<std::string> restore(const std::vector<RoomSnapshot>& rooms);
    // Nodes among these that have missed their heartbeat.
    std::vector<std::string> deadNodes(const std::vector<std::string>& nodes);
    // How many rooms of this version the lobby holds (alive ones).
    std::size_t openRoomCount(const std::string& version, const common::RoomProperties& expected);

    std::string channelOf(const std::string& node) const { return prefix_ + "node:" + node; }
    const redis::Address& address() const { return address_; }

  private:
    std::vector<std::string> scriptCall(const std::string& mode, const std::string& version,
                                        const std::string& name,
                                        const common::RoomProperties& expected, int expectedMax,
                                        const common::RoomShape* shape) const;
    Claim run(const std::string& mode, const std::string& version, const std::string& name,
              const common::RoomProperties& expected, int expectedMax,
              const common::RoomShape* shape);
    std::string openKey(const std::string& version, const common::RoomProperties& filter) const;

    redis::Address address_;
    std::string node_;
    std::string prefix_;
    redis::Connection connection_;
};

// The filters under which a room with these properties is found: every subset of its
// lobby-listed properties (at most 2^4; past four listed, the whole set and the empty one).
std::vector<common::RoomProperties> filtersOf(const common::RoomProperties& properties,
                                              const std::vector<std::string>& lobbyProperties);

}  // namespace rooms

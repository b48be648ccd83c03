#include "common/room_rules.h"

#include <algorithm>

namespace common {

bool matchesFilter(const RoomRecord& room, const RoomProperties& expected) {
    const std::vector<std::string>& listed = room.lobbyProperties;
    return std::all_of(expected.begin(), expected.end(), [&](const auto& entry) {
        // Only the properties listed in the lobby are visible to matchmaking.
        if (std::find(listed.begin(), listed.end(), entry.first) == listed.end()) return false;
        auto found = room.properties.find(entry.first);
        return found != room.properties.end() && found->second == entry.second;
    });
}

bool takesRandomJoin(const RoomRecord& room, const std::string& version,
                     const RoomProperties& expected, int expectedMax) {
    if (room.closed || room.awayCount > 0 || room.version != version) return false;
    if (expectedMax > 0 && room.maxPlayers != expectedMax) return false;
    return matchesFilter(room, expected);
}

RoomRefusal namedJoinRefusal(const RoomRecord& room) {
    if (room.memberCount >= room.maxPlayers) return {roomFailure::roomFull, "room is full"};
    // A player who entered now would sit down to half a match.
    if (room.closed) return {roomFailure::roomFull, "room " + room.name + " has started"};
    if (room.awayCount > 0) {
        return {roomFailure::roomFull, "room " + room.name + " keeps a place for a member"};
    }
    return {};
}

std::string roomKey(const std::string& version, const std::string& name) {
    // Versions carry no control characters, so '\n' cannot occur inside one.
    return version + '\n' + name;
}

}  // namespace common

#include "services/rooms/lobby.h"

#include <algorithm>

namespace rooms {

namespace {

bool matchesFilter(const Properties& properties, const std::vector<std::string>& listed,
                   const Properties& expected) {
    return std::all_of(expected.begin(), expected.end(), [&](const auto& entry) {
        // Only the properties listed in the lobby are visible to matchmaking.
        if (std::find(listed.begin(), listed.end(), entry.first) == listed.end()) return false;
        auto found = properties.find(entry.first);
        return found != properties.end() && found->second == entry.second;
    });
}

Frame share(std::string text) {
    return std::make_shared<const std::string>(std::move(text));
}

}  // namespace

std::string Lobby::keyOf(const std::string& version, const std::string& name) {
    // Versions carry no control characters, so '\n' cannot occur inside one.
    return version + '\n' + name;
}

bool Lobby::alreadyInRoom(Peer* peer) const {
    return memberships_.count(peer) != 0;
}

Lobby::RoomPtr Lobby::findOpenMatch(const std::string& version, const Properties& expected,
                                    int expectedMax) const {
    for (const auto& [sequence, weak] : openRooms_) {
        RoomPtr room = weak.lock();
        if (!room || room->version != version) continue;
        if (expectedMax > 0 && room->maxPlayers != expectedMax) continue;
        if (matchesFilter(room->properties, room->lobbyProperties, expected)) return room;
    }
    return nullptr;
}

std::string Lobby::generateName(const std::string& version) {
    for (;;) {
        std::string name = "room-" + std::to_string(nextGeneratedName_++);
        if (rooms_.find(keyOf(version, name)) == rooms_.end()) return name;
    }
}

void Lobby::enter(const RoomPtr& room, const std::shared_ptr<Peer>& peer,
                  const std::string& nickname) {
    std::lock_guard roomLock(room->mutex);
    PlayerEntry player{room->nextActor++, nickname};
    Frame entered = share(encodePlayerEntered(player));
    for (const Member& member : room->members) {
        if (auto other = member.peer.lock()) other->deliver(entered);
    }
    room->members.push_back(Member{peer, peer.get(), player});
    memberships_[peer.get()] = room;
    if (static_cast<int>(room->members.size()) >= room->maxPlayers) {
        room->closed = true;
        openRooms_.erase(room->sequence);
    }
    std::vector<PlayerEntry> players;
    for (const Member& member : room->members) players.push_back(member.player);
    peer->deliver(
        share(encodeJoined(room->name, room->maxPlayers, room->properties, player.actor, players)));
}

JoinOutcome Lobby::joinRandom(const std::shared_ptr<Peer>& peer, const std::string& version,
                              const Properties& expected, int expectedMax,
                              const std::string& nickname) {
    std::lock_guard lock(mutex_);
    if (alreadyInRoom(peer.get())) return {false, failure::notAllowed, "already in a room"};
    RoomPtr room = findOpenMatch(version, expected, expectedMax);
    if (!room) return {false, failure::noMatch, "no open room matches"};
    enter(room, peer, nickname);
    return {true, 0, {}, room};
}

JoinOutcome Lobby::joinByName(const std::shared_ptr<Peer>& peer, const std::string& version,
                              const std::string& name, const std::string& nickname) {
    std::lock_guard lock(mutex_);
    if (alreadyInRoom(peer.get())) return {false, failure::notAllowed, "already in a room"};
    auto found = rooms_.find(keyOf(version, name));
    if (found == rooms_.end()) return {false, failure::roomNotFound, "no room named " + name};
    RoomPtr room = found->second;
    if (static_cast<int>(room->members.size()) >= room->maxPlayers) {
        return {false, failure::roomFull, "room is full"};
    }
    if (room->closed) return {false, failure::roomFull, "room " + name + " has started"};
    enter(room, peer, nickname);
    return {true, 0, {}, room};
}

JoinOutcome Lobby::create(const std::shared_ptr<Peer>& peer, const std::string& version,
                          const CreateRequest& request, const std::string& nickname) {
    std::lock_guard lock(mutex_);
    if (alreadyInRoom(peer.get())) return {false, failure::notAllowed, "already in a room"};
    return createLocked(peer, version, request, nickname);
}

JoinOutcome Lobby::joinRandomOrCreate(const std::shared_ptr<Peer>& peer, const std::string& version,
                                      const JoinRandomOrCreateRequest& request,
                                      const std::string& nickname) {
    std::lock_guard lock(mutex_);
    if (alreadyInRoom(peer.get())) return {false, failure::notAllowed, "already in a room"};
    if (RoomPtr room = findOpenMatch(version, request.expected, request.maxPlayers)) {
        enter(room, peer, nickname);
        return {true, 0, {}, room};
    }
    CreateRequest create;
    create.maxPlayers = request.maxPlayers;
    create.properties = request.properties;
    create.lobbyProperties = request.lobbyProperties;
    return createLocked(peer, version, create, nickname);
}

JoinOutcome Lobby::createLocked(const std::shared_ptr<Peer>& peer, const std::string& version,
                                const CreateRequest& request, const std::string& nickname) {
    std::string name = request.name.empty() ? generateName(version) : request.name;
    std::string key = keyOf(version, name);
    if (rooms_.count(key) != 0) {
        return {false, failure::nameTaken, "a room named " + name + " exists"};
    }
    auto room = std::make_shared<Room>();
    room->name = name;
    room->version = version;
    room->maxPlayers = request.maxPlayers;
    room->properties = request.properties;
    room->lobbyProperties = request.lobbyProperties;
    room->sequence = nextSequence_++;
    rooms_[key] = room;
    openRooms_[room->sequence] = room;
    enter(room, peer, nickname);
    return {true, 0, {}, room};
}

bool Lobby::leave(Peer* peer, bool tellPeer) {
    std::lock_guard lock(mutex_);
    auto membership = memberships_.find(peer);
    if (membership == memberships_.end()) return false;
    RoomPtr room = membership->second;
    memberships_.erase(membership);

    std::lock_guard roomLock(room->mutex);
    auto self = std::find_if(room->members.begin(), room->members.end(),
                             [&](const Member& m) { return m.key == peer; });
    if (self != room->members.end()) {
        Frame left = share(encodePlayerLeft(self->player));
        std::shared_ptr<Peer> leaving = self->peer.lock();
        room->members.erase(self);
        for (const Member& member : room->members) {
            if (auto other = member.peer.lock()) other->deliver(left);
        }
        if (tellPeer && leaving) leaving->deliver(share(encodeLeft()));
    }
    // A place freed in a room that has started stays empty: the room is not reopened.
    if (room->members.empty()) {
        rooms_.erase(keyOf(room->version, room->name));
        openRooms_.erase(room->sequence);
    }
    return true;
}

bool Lobby::call(Peer* peer, const std::string& name, const std::vector<std::string>& args) {
    RoomPtr room;
    {
        std::lock_guard lock(mutex_);
        auto membership = memberships_.find(peer);
        if (membership == memberships_.end()) return false;
        room = membership->second;
    }
    return call(room, peer, name, args);
}

bool Lobby::call(const RoomHandle& handle, Peer* peer, const std::string& name,
                 const std::vector<std::string>& args) {
    auto* room = static_cast<Room*>(handle.get());
    if (room == nullptr) return false;
    // Membership only changes under the room's lock, so this check is enough on its own.
    std::lock_guard roomLock(room->mutex);
    auto self = std::find_if(room->members.begin(), room->members.end(),
                             [&](const Member& m) { return m.key == peer; });
    if (self == room->members.end()) return false;
    Frame frame = share(encodeCall(name, args, self->player.actor));
    for (const Member& member : room->members) {
        if (auto target = member.peer.lock()) target->deliver(frame);
    }
    calls_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

std::size_t Lobby::roomCount() const {
    std::lock_guard lock(mutex_);
    return rooms_.size();
}

}  // namespace rooms

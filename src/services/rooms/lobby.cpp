#include "services/rooms/lobby.h"

#include <algorithm>
#include <cassert>

namespace rooms {

namespace {

static_assert(failure::noMatch == common::roomFailure::noMatch &&
                  failure::roomNotFound == common::roomFailure::roomNotFound &&
                  failure::roomFull == common::roomFailure::roomFull &&
                  failure::nameTaken == common::roomFailure::nameTaken,
              "the wire's failure codes are the room rules' own");

Frame frameOf(std::string text) {
    return std::make_shared<const std::string>(std::move(text));
}

JoinOutcome refused(const common::RoomRefusal& refusal) {
    return {false, refusal.code, refusal.message, nullptr};
}

common::RoomShape shapeOf(const CreateRequest& request) {
    return {request.name, request.maxPlayers, request.properties, request.lobbyProperties};
}

}  // namespace

bool Lobby::alreadyInRoom(Peer* peer) const {
    return memberships_.count(peer) != 0;
}

JoinOutcome Lobby::enter(const RoomPtr& room, const std::shared_ptr<Peer>& peer,
                         const std::string& nickname) {
    std::lock_guard roomLock(room->mutex);
    PlayerEntry player{directory_.enter(*room), nickname};
    Frame entered = frameOf(encodePlayerEntered(player));
    for (const Member& member : room->members) {
        if (auto other = member.peer.lock()) other->deliver(entered);
    }
    room->members.push_back(Member{peer, peer.get(), player});
    memberships_[peer.get()] = room;
    std::vector<PlayerEntry> players;
    for (const Member& member : room->members) players.push_back(member.player);
    peer->deliver(frameOf(
        encodeJoined(room->name, room->maxPlayers, room->properties, player.actor, players)));
    return {true, 0, {}, room};
}

JoinOutcome Lobby::joinRandom(const std::shared_ptr<Peer>& peer, const std::string& version,
                              const Properties& expected, int expectedMax,
                              const std::string& nickname) {
    std::lock_guard lock(mutex_);
    if (alreadyInRoom(peer.get())) return refused({failure::notAllowed, "already in a room"});
    auto found = directory_.findRandom(version, expected, expectedMax);
    if (!found) return refused(found.refusal);
    return enter(found.room, peer, nickname);
}

JoinOutcome Lobby::joinByName(const std::shared_ptr<Peer>& peer, const std::string& version,
                              const std::string& name, const std::string& nickname) {
    std::lock_guard lock(mutex_);
    if (alreadyInRoom(peer.get())) return refused({failure::notAllowed, "already in a room"});
    auto found = directory_.findByName(version, name);
    if (!found) return refused(found.refusal);
    return enter(found.room, peer, nickname);
}

JoinOutcome Lobby::create(const std::shared_ptr<Peer>& peer, const std::string& version,
                          const CreateRequest& request, const std::string& nickname) {
    std::lock_guard lock(mutex_);
    if (alreadyInRoom(peer.get())) return refused({failure::notAllowed, "already in a room"});
    auto made = directory_.create(version, shapeOf(request));
    if (!made) return refused(made.refusal);
    return enter(made.room, peer, nickname);
}

JoinOutcome Lobby::joinRandomOrCreate(const std::shared_ptr<Peer>& peer, const std::string& version,
                                      const JoinRandomOrCreateRequest& request,
                                      const std::string& nickname) {
    std::lock_guard lock(mutex_);
    if (alreadyInRoom(peer.get())) return refused({failure::notAllowed, "already in a room"});
    auto found = directory_.findRandomOrCreate(
        version, request.expected,
        {"", request.maxPlayers, request.properties, request.lobbyProperties});
    if (!found) return refused(found.refusal);
    return enter(found.room, peer, nickname);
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
    assert(self != room->members.end() && "a membership without its member");
    Frame left = frameOf(encodePlayerLeft(self->player));
    std::shared_ptr<Peer> leaving = self->peer.lock();
    room->members.erase(self);
    for (const Member& member : room->members) {
        if (auto other = member.peer.lock()) other->deliver(left);
    }
    if (tellPeer && leaving) leaving->deliver(frameOf(encodeLeft()));
    directory_.leave(*room);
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
    if (room == nullptr) return false;  // a call before any join
    // Membership only changes under the room's lock, so this check is enough on its own.
    std::lock_guard roomLock(room->mutex);
    auto self = std::find_if(room->members.begin(), room->members.end(),
                             [&](const Member& m) { return m.key == peer; });
    if (self == room->members.end()) return false;
    Frame frame = frameOf(encodeCall(name, args, self->player.actor));
    for (const Member& member : room->members) {
        if (auto target = member.peer.lock()) target->deliver(frame);
    }
    calls_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

std::size_t Lobby::roomCount() const {
    std::lock_guard lock(mutex_);
    return directory_.size();
}

}  // namespace rooms

/*
 * Seats peers in rooms, sends them the room's frames and keeps places for those who drop out. A
 * join finds or makes a room through directory_, or through the cluster's claims if there is one,
 * and a local join ends in enter(). memberships_ (by peer) and seats_ (by token) must stay in step
 * with each room's members. suspend() keeps a seat without its peer until resume() or expire()
 * settles it. Where both locks are needed, mutex_ comes before the room's mutex; broadcast() runs
 * under the latter, which keeps sequence numbers and deliveries in one order.
 */
#include "services/rooms/lobby.h"

#include <algorithm>
#include <cassert>

namespace rooms {

namespace {

// refused() passes the room rules' codes on unchanged, so the two sets must be equal; changing a
// value on one side only stops the build here.
static_assert(failure::noMatch == common::roomFailure::noMatch &&
                  failure::roomNotFound == common::roomFailure::roomNotFound &&
                  failure::roomFull == common::roomFailure::roomFull &&
                  failure::nameTaken == common::roomFailure::nameTaken,
              "the wire's failure codes are the room rules' own");

// The text becomes shared and constant, so broadcast() can hand one frame to a whole room without
// copying it per member.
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

// The caller must hold mutex_. A peer has at most one entry, and suspend() erases it, so an away
// member does not count as being in a room.
bool Lobby::alreadyInRoom(Peer* peer) const {
    return memberships_.count(peer) != 0;
}

// Gives 4 words of 8 hex digits, 32 in all. In a cluster the node's name and a dot come first,
// from which resume() can tell the owner of the seat. Callers hold mutex_, which also guards the
// shared entropy_.
std::string Lobby::newToken() {
    static constexpr char hex[] = "0123456789abcdef";
    std::string token = cluster_ ? cluster_->node() + '.' : std::string();
    for (int word = 0; word < 4; ++word) {
        std::uint32_t bits = entropy_();
        // Takes the lowest four bits first, so the word 0x1234abcd is written as "dcba4321"; the
        // order does not matter as long as tokens are only compared whole.
        for (int nibble = 0; nibble < 8; ++nibble, bits >>= 4) token += hex[bits & 0xf];
    }
    return token;
}

// The caller must hold the room's mutex, or two frames could get the same number or arrive out of
// order. The member whose actor equals about is skipped, since it learns of its own change another
// way; call() passes 0 to reach everyone, so 0 must not be a member's actor number.
template <class Encode>
void Lobby::broadcast(Room& room, int about, Encode encode) {
    // Raised before encoding because the number is part of the frame's text: with lastSeq at 7,
    // this frame carries 8.
    std::uint64_t seq = ++room.lastSeq;
    Frame frame = frameOf(encode(seq));
    // Logged whether or not anyone is connected, so that away members can catch up later.
    room.log.append(seq, about, *frame, logFrames_);
    for (const Member& member : room.members) {
        if (member.player.actor == about) continue;
        // An away member's peer has been reset, so lock() gives null and the member is passed
        // over.
        if (auto target = member.peer.lock()) target->deliver(frame);
    }
}

// Includes away members, who still hold their places; awayOf() tells which ones they are. Both
// need the room's mutex held.
std::vector<PlayerEntry> Lobby::playersOf(const Room& room) const {
    std::vector<PlayerEntry> players;
    for (const Member& member : room.members) players.push_back(member.player);
    return players;
}

std::vector<int> Lobby::awayOf(const Room& room) const {
    std::vector<int> away;
    for (const Member& member : room.members) {
        if (member.away) away.push_back(member.player.actor);
    }
    return away;
}

// The caller holds mutex_. The others hear of the newcomer first, and the newcomer then gets the
// whole state in its joined frame. If lastSeq was 7, the entry is frame 8 and the joined frame
// reports 8, so the next one it expects is 9.
JoinOutcome Lobby::enter(const RoomPtr& room, const std::shared_ptr<Peer>& peer,
                         const std::string& nickname) {
    std::lock_guard roomLock(room->mutex);
    PlayerEntry player{directory_.enter(*room), nickname};
    broadcast(*room, player.actor,
              [&](std::uint64_t seq) { return encodePlayerEntered(player, seq); });
    std::string token = newToken();
    // The member, its membership and its seat are added together; leave(), suspend(), expire() and
    // resume() count on finding the member behind either map entry.
    room->members.push_back(Member{peer, peer.get(), player, token});
    memberships_[peer.get()] = room;
    seats_[token] = room;
    std::vector<PlayerEntry> players = playersOf(*room);
    // Delivered while the room is still locked, so no later broadcast can reach the newcomer ahead
    // of it.
    peer->deliver(
        frameOf(encodeJoined({room->name, room->maxPlayers, &room->properties, player.actor,
                              &players, token, room->lastSeq, awayOf(*room)})));
    return {true, 0, {}, room};
}

JoinOutcome Lobby::joinRandom(const std::shared_ptr<Peer>& peer, const std::string& version,
                              const Properties& expected, int expectedMax,
                              const std::string& nickname) {
    std::lock_guard lock(mutex_);
    if (alreadyInRoom(peer.get())) return refused({failure::notAllowed, "already in a room"});
    if (cluster_) {
        // The claim is passed as a lambda for placeClaim() to run, with a null shape because this
        // join never makes a room. directory_ is not asked here in a cluster.
        return placeClaim([&] { return cluster_->claims().random(version, expected, expectedMax); },
                          peer, version, nullptr, nickname, "joinRandomFailed");
    }
    auto found = directory_.findRandom(version, expected, expectedMax);
    if (!found) return refused(found.refusal);
    return enter(found.room, peer, nickname);
}

JoinOutcome Lobby::joinByName(const std::shared_ptr<Peer>& peer, const std::string& version,
                              const std::string& name, const std::string& nickname) {
    std::lock_guard lock(mutex_);
    if (alreadyInRoom(peer.get())) return refused({failure::notAllowed, "already in a room"});
    if (cluster_) {
        return placeClaim([&] { return cluster_->claims().join(version, name); }, peer, version,
                          nullptr, nickname, "joinFailed");
    }
    auto found = directory_.findByName(version, name);
    if (!found) return refused(found.refusal);
    return enter(found.room, peer, nickname);
}

// The creator enters through enter() like any other player, so it gets the same joined frame and a
// seat token.
JoinOutcome Lobby::create(const std::shared_ptr<Peer>& peer, const std::string& version,
                          const CreateRequest& request, const std::string& nickname) {
    std::lock_guard lock(mutex_);
    if (alreadyInRoom(peer.get())) return refused({failure::notAllowed, "already in a room"});
    if (cluster_) {
        common::RoomShape shape = shapeOf(request);
        return placeClaim([&] { return cluster_->claims().create(version, shape); }, peer, version,
                          &shape, nickname, "createFailed");
    }
    auto made = directory_.create(version, shapeOf(request));
    if (!made) return refused(made.refusal);
    return enter(made.room, peer, nickname);
}

// Searching, making and entering happen under one hold of mutex_, so without a cluster two peers
// arriving together cannot both miss the other's new room. request.expected steers the search,
// while shape describes the room to make.
JoinOutcome Lobby::joinRandomOrCreate(const std::shared_ptr<Peer>& peer, const std::string& version,
                                      const JoinRandomOrCreateRequest& request,
                                      const std::string& nickname) {
    std::lock_guard lock(mutex_);
    if (alreadyInRoom(peer.get())) return refused({failure::notAllowed, "already in a room"});
    common::RoomShape shape{"", request.maxPlayers, request.properties, request.lobbyProperties};
    if (cluster_) {
        return placeClaim(
            [&] { return cluster_->claims().randomOrCreate(version, request.expected, shape); },
            peer, version, &shape, nickname, "joinRandomFailed");
    }
    auto found = directory_.findRandomOrCreate(version, request.expected, shape);
    if (!found) return refused(found.refusal);
    return enter(found.room, peer, nickname);
}

// The caller holds mutex_ and the room's mutex, keeps a RoomPtr so the room outlives this call,
// and deals with memberships_ itself. The player is copied first because erasing the member
// destroys it and invalidates the iterator.
void Lobby::remove(Room& room, std::vector<Member>::iterator member) {
    PlayerEntry player = member->player;
    if (member->away) --room.awayCount;
    seats_.erase(member->token);
    room.members.erase(member);
    broadcast(room, player.actor, [&](std::uint64_t seq) { return encodePlayerLeft(player, seq); });
    // Comes after the farewell broadcast; the result tells releaseClaim() whether the room itself
    // has gone.
    bool gone = directory_.leave(room);
    if (cluster_) releaseClaim(room.version, room.name, gone);
}

// Returns false if the peer is in no room, so a second leave changes nothing. A non-empty owner
// marks a room that lives on another node.
bool Lobby::leave(Peer* peer, bool tellPeer) {
    std::lock_guard lock(mutex_);
    auto membership = memberships_.find(peer);
    if (membership == memberships_.end()) return false;
    // Copied before the erase, which drops the map's own reference to the room.
    RoomPtr room = membership->second;
    memberships_.erase(membership);
    if (!room->owner.empty()) {
        leaveRoomElsewhere(*room, peer, tellPeer);
        return true;
    }
    leaveRoomHere(room, peer, tellPeer);
    return true;
}

// leave() has already erased the membership and holds mutex_. The raw peer only identifies the
// member here and is not dereferenced.
void Lobby::leaveRoomHere(const RoomPtr& room, Peer* peer, bool tellPeer) {
    std::lock_guard roomLock(room->mutex);
    auto self = std::find_if(room->members.begin(), room->members.end(),
                             [&](const Member& m) { return m.key == peer; });
    assert(self != room->members.end() && "a membership without its member");
    // Taken before remove(), which destroys the member and its weak pointer.
    std::shared_ptr<Peer> leaving = self->peer.lock();
    remove(*room, self);
    if (tellPeer && leaving) leaving->deliver(frameOf(encodeLeft()));
}

// The ticket is for a later expire(). Nullopt means there is nothing to expire here: either the
// peer was in no room, or its room belongs to another node.
std::optional<AwayTicket> Lobby::suspend(Peer* peer) {
    std::lock_guard lock(mutex_);
    auto membership = memberships_.find(peer);
    if (membership == memberships_.end()) return std::nullopt;
    RoomPtr room = membership->second;
    memberships_.erase(membership);
    // A place in another node's room is kept there, with its seat and its log.
    if (!room->owner.empty()) {
        suspendElsewhere(*room);
        return std::nullopt;
    }

    std::lock_guard roomLock(room->mutex);
    auto self = std::find_if(room->members.begin(), room->members.end(),
                             [&](const Member& m) { return m.key == peer; });
    assert(self != room->members.end() && "a membership without its member");
    self->peer.reset();
    // Cleared so that a later Peer allocated at the same address cannot be mistaken for this
    // member.
    self->key = nullptr;
    self->away = true;
    // Marks this particular absence. Leaving at epoch 4 gives a ticket with 5; coming back makes
    // it 6 and leaving again 7, so the first ticket no longer matches.
    ++self->epoch;
    ++room->awayCount;
    PlayerEntry player = self->player;
    AwayTicket ticket{self->token, self->epoch};
    broadcast(*room, player.actor,
              [&](std::uint64_t seq) { return encodePlayerAway(player, seq); });
    return ticket;
}

// Gives up the place only if the absence the ticket was made for still lasts. A seat already gone,
// a member back in the room or a newer absence all give false and change nothing.
bool Lobby::expire(const AwayTicket& ticket) {
    std::lock_guard lock(mutex_);
    auto seat = seats_.find(ticket.token);
    if (seat == seats_.end()) return false;
    RoomPtr room = seat->second;
    std::lock_guard roomLock(room->mutex);
    auto self = std::find_if(room->members.begin(), room->members.end(),
                             [&](const Member& m) { return m.token == ticket.token; });
    assert(self != room->members.end() && "a seat without its member");
    if (!self->away || self->epoch != ticket.epoch) return false;
    remove(*room, self);
    return true;
}

ResumeOutcome Lobby::resume(const std::shared_ptr<Peer>& peer, const std::string& version,
                            const ResumeRequest& request) {
    std::lock_guard lock(mutex_);
    if (alreadyInRoom(peer.get())) return {false, failure::notAllowed, "already in a room"};
    if (cluster_) {
        // A token that names another node is handled there; one without an owner, or with this
        // node's name, is looked up below.
        std::string owner = ownerOfToken(request.token);
        if (!owner.empty() && owner != cluster_->node()) {
            return resumeElsewhere(owner, peer, version, request);
        }
    }
    auto seat = seats_.find(request.token);
    // A wrong version gets the same answer as an unknown token, and the seat stays as it was.
    if (seat == seats_.end() || seat->second->version != version) {
        return {false, failure::seatGone, "no place to come back to"};
    }
    RoomPtr room = seat->second;
    std::lock_guard roomLock(room->mutex);
    auto self = std::find_if(room->members.begin(), room->members.end(),
                             [&](const Member& m) { return m.token == request.token; });
    assert(self != room->members.end() && "a seat without its member");
    // A client cannot have seen frames the room has not sent.
    std::uint64_t seen = std::min(request.seq, room->lastSeq);
    // With lastSeq at 100 and frames 37 to 100 still logged, a client that saw 36 can go on; one
    // that saw 35 lacks frame 36 and loses its place below.
    bool missedFramesKept = room->log.holdsEverythingAfter(seen, room->lastSeq);
    if (!missedFramesKept) {
        // Only a member still connected has a membership to erase; suspend() removed it for an
        // away one.
        if (!self->away) memberships_.erase(self->key);
        std::shared_ptr<Peer> older = self->peer.lock();
        remove(*room, self);
        if (cluster_) forgetVisitor(older);
        return {false, failure::missedTooMuch, "too much happened meanwhile", nullptr, older};
    }

    ResumeOutcome outcome{true, 0, {}, room, nullptr};
    bool wasAway = self->away;
    if (wasAway) {
        --room->awayCount;
    } else {
        // The token also takes over a place whose old connection still counts as present; that
        // connection is handed to the caller as displaced.
        outcome.displaced = self->peer.lock();
        memberships_.erase(self->key);
        if (cluster_) forgetVisitor(outcome.displaced);
    }
    self->peer = peer;
    self->key = peer.get();
    self->away = false;
    // Makes any ticket from the earlier absence stale, so a late expire() cannot remove the member
    // who came back.
    ++self->epoch;
    memberships_[peer.get()] = room;

    std::vector<PlayerEntry> players = playersOf(*room);
    PlayerEntry player = self->player;
    // Collected under the room's lock and before the broadcast below, so the resumed frame, the
    // missed frames and then live ones follow each other without a gap.
    FrameLog::Missed missed = room->log.after(seen, player.actor);
    RoomView view{room->name, room->maxPlayers, &room->properties, player.actor,
                  &players,   self->token,      room->lastSeq,     awayOf(*room)};
    view.replayTo = missed.lastSeq;
    peer->deliver(frameOf(encodeResumed(view)));
    for (Frame& frame : missed.frames) peer->deliver(std::move(frame));
    // The others were told of an absence only if there was one, so a takeover from a live
    // connection stays silent.
    if (wasAway) {
        broadcast(*room, player.actor,
                  [&](std::uint64_t seq) { return encodePlayerBack(player, seq); });
    }
    return outcome;
}

// Holds mutex_ only for the lookup. The peer may leave before the room is locked, which the other
// overload catches by looking for the member again; the copied RoomPtr keeps the room alive
// meanwhile.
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

// Does without mutex_, so calls in different rooms do not wait for each other here. The handle
// must point to a Room or be null, because the cast cannot check it.
bool Lobby::call(const RoomHandle& handle, Peer* peer, const std::string& name,
                 const std::vector<std::string>& args) {
    auto* room = static_cast<Room*>(handle.get());
    if (room == nullptr) return false;  // a call before any join
    // Membership only changes under the room's lock, so this check is enough on its own.
    std::lock_guard roomLock(room->mutex);
    auto self = std::find_if(room->members.begin(), room->members.end(),
                             [&](const Member& m) { return m.key == peer; });
    if (self == room->members.end()) return false;
    if (!room->owner.empty()) {
        // The owning node numbers and sends the frame, so nothing is broadcast here; the call
        // still counts in calls_.
        forwardCall(*room, name, args);
        calls_.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    int actor = self->player.actor;
    broadcast(*room, 0, [&](std::uint64_t seq) { return encodeCall(name, args, actor, seq); });
    // Relaxed order is enough for a plain counter that no other data depends on.
    calls_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

// Counts the rooms in directory_, under mutex_ because joins and leaves change it.
std::size_t Lobby::roomCount() const {
    std::lock_guard lock(mutex_);
    return directory_.size();
}

}  // namespace rooms

// The lobby's half that several nodes share: places claimed in Redis, members that enter a
// room of another node, and the frames forwarded between the nodes.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cassert>

#include "services/rooms/lobby.h"

namespace rooms {

namespace {

// The text is moved into a shared, immutable string, so one frame can be handed to several peers
// without a copy, as onNodesLost does with its "left".
Frame frameOf(std::string text) {
    return std::make_shared<const std::string>(std::move(text));
}

}  // namespace

// A member connected to another node, as our room sees it: its frames go to its node.
class Lobby::Visitor : public Peer {
  public:
    // The visitor refers to the link without owning it. cluster_ is declared before visitors_ in
    // the lobby, so the map of visitors is destroyed before the link.
    Visitor(ClusterLink& link, std::string node, std::uint64_t member)
        : link_(link), node_(std::move(node)), member_(member) {}

    // The message carries its own copy of the text and the number the member's node gave it. That
    // node finds the peer by this number in away_, in onFrameForMember.
    void deliver(Frame frame) override {
        ClusterMessage message;
        message.kind = ClusterMessage::Kind::frame;
        message.from = link_.node();
        message.member = member_;
        message.text = *frame;
        link_.send(node_, message);
    }

    // The member came back on another connection: its node ends the one we stood for.
    void displaced() override {
        ClusterMessage message;
        message.kind = ClusterMessage::Kind::displaced;
        message.from = link_.node();
        message.member = member_;
        link_.send(node_, message);
    }

    // Nodes count their members independently, so number 1 may exist on two nodes at once; only
    // together with the node does it identify a visitor in visitors_.
    std::pair<std::string, std::uint64_t> key() const { return {node_, member_}; }

  private:
    ClusterLink& link_;
    std::string node_;
    std::uint64_t member_;
};

Lobby::~Lobby() {
    // The link's threads call back into this lobby, so they are stopped before its members are
    // destroyed.
    leaveCluster();
}

void Lobby::joinCluster(std::unique_ptr<ClusterLink> link) {
    assert(!cluster_ && "a lobby joins one cluster");
    // Set before the link's threads start: they read it.
    cluster_ = std::move(link);
    try {
        cluster_->start(this);
    } catch (...) {
        // A failed start leaves cluster_ null again: the destructor then has no link to stop, and
        // a later joinCluster passes the assert.
        cluster_.reset();
        throw;
    }
}

void Lobby::leaveCluster() {
    // The link is stopped but not reset, so cluster_ stays valid for code that still uses it.
    // After an explicit leaveCluster the destructor calls stop() a second time.
    if (cluster_) cluster_->stop();
}

// Needs the lobby lock, since it changes directory_, owned_ and memberships_. The place is claimed
// before anything changes here, so a refusal or an unreachable Redis leaves nothing to undo. A
// granted claim then ends in one of two ways: the room is ours and the peer enters it directly, or
// another node owns it and the peer gets a placeholder while an enter message goes to the owner.
JoinOutcome Lobby::placeClaim(const std::function<Claim()>& claimPlace,
                              const std::shared_ptr<Peer>& peer, const std::string& version,
                              const common::RoomShape* shape, const std::string& nickname,
                              const char* failureEvent) {
    Claim claim;
    try {
        claim = claimPlace();
    } catch (const std::exception& e) {
        spdlog::warn("cannot claim a place in Redis: {}", e.what());
        return {false, failure::notAllowed, "the lobby is unreachable", nullptr};
    }
    if (!claim.granted) return {false, claim.refusal.code, claim.refusal.message, nullptr};
    if (claim.owner == cluster_->node()) {
        common::RoomShape named = shape != nullptr ? *shape : common::RoomShape{};
        // The claim decides the name, whatever the shape says. The shape, which may be null,
        // matters only when the claim created the room.
        named.name = claim.name;
        auto found = claim.created ? directory_.create(version, named)
                                   : directory_.findByName(version, claim.name);
        if (!found) {
            // Redis and this node disagree (a room that emptied here meanwhile): give the
            // place back rather than seat a member in a room nobody keeps.
            releaseClaim(version, claim.name, false);
            return {false, found.refusal.code, found.refusal.message, nullptr};
        }
        // Recorded only once the directory holds the room, because the heartbeat refreshes in
        // Redis whatever is in owned_.
        if (claim.created) owned_.insert({version, claim.name});
        return enter(found.room, peer, nickname);
    }
    // The placeholder is registered before the message goes out, so the owner's first frames
    // already find the peer in away_. The join is reported as successful without waiting for the
    // owner; if it refuses, a later "refused" message takes the membership back in
    // onFrameForMember.
    RoomPtr room = placeholder(claim.owner, version, claim.name, peer);
    ClusterMessage message;
    message.kind = ClusterMessage::Kind::enter;
    message.from = cluster_->node();
    message.member = room->awayMember;
    message.version = version;
    message.name = claim.name;
    message.nickname = nickname;
    // The failure event travels along so that the owner can word a refusal as the answer to the
    // request this member made.
    message.event = failureEvent;
    cluster_->send(claim.owner, message);
    return {true, 0, {}, room};
}

Lobby::RoomPtr Lobby::placeholder(const std::string& owner, const std::string& version,
                                  const std::string& name, const std::shared_ptr<Peer>& peer) {
    auto room = std::make_shared<Room>();
    room->name = name;
    room->version = version;
    room->owner = owner;
    // Numbers start at 1 and are not reused: after members 1 and 2 the next is 3, even if 1 has
    // left. A late frame for 1 therefore finds nothing instead of reaching somebody else. Rooms
    // kept here have awayMember 0.
    room->awayMember = nextAwayMember_++;
    room->members.push_back(Member{peer, peer.get(), {}});
    memberships_[peer.get()] = room;
    // awayMutex_ is taken inside the lobby lock here. Code that needs both must keep this order,
    // or two threads could deadlock.
    std::lock_guard lock(awayMutex_);
    away_[room->awayMember] = peer;
    return room;
}

std::string Lobby::ownerOfToken(const std::string& token) const {
    // The split is at the first dot: "a.b.c" gives "a", and a token without a dot gives an empty
    // string. A node name containing a dot would be cut short.
    auto dot = token.find('.');
    return dot == std::string::npos ? std::string() : token.substr(0, dot);
}

void Lobby::suspendElsewhere(const Room& room) {
    {
        std::lock_guard lock(awayMutex_);
        // From here on, frames still arriving for this number are dropped; the owner's log holds
        // them for the resume.
        away_.erase(room.awayMember);
    }
    ClusterMessage message;
    message.kind = ClusterMessage::Kind::away;
    message.from = cluster_->node();
    message.member = room.awayMember;
    cluster_->send(room.owner, message);
}

ResumeOutcome Lobby::resumeElsewhere(const std::string& owner, const std::shared_ptr<Peer>& peer,
                                     const std::string& version, const ResumeRequest& request) {
    // A token naming a node that is not there gets its answer here: nobody else would give it.
    try {
        if (!cluster_->claims().deadNodes({owner}).empty()) {
            return {false, failure::seatGone, "no place to come back to"};
        }
    } catch (const std::exception& e) {
        spdlog::warn("cannot ask Redis for room node {}: {}", owner, e.what());
        return {false, failure::notAllowed, "the lobby is unreachable"};
    }
    // The room's name is left empty, as the token tells no more than the owner. The peer gets a
    // fresh number, not the one it had before it dropped.
    RoomPtr room = placeholder(owner, version, {}, peer);
    ClusterMessage message;
    message.kind = ClusterMessage::Kind::resume;
    message.from = cluster_->node();
    message.member = room->awayMember;
    message.version = version;
    message.text = request.token;
    message.seq = request.seq;
    cluster_->send(owner, message);
    // "resumed" and the missed frames come from the owner; a refusal ends the placeholder.
    return {true, 0, {}, room};
}

void Lobby::forgetVisitor(const std::shared_ptr<Peer>& peer) {
    if (auto visitor = std::dynamic_pointer_cast<Visitor>(peer)) {
        auto found = visitors_.find(visitor->key());
        // The pointer is compared as well as the key, so an entry that belongs to a different
        // Visitor object is left alone. A peer connected to this node fails the cast above and
        // nothing happens.
        if (found != visitors_.end() && found->second == visitor) visitors_.erase(found);
    }
}

void Lobby::releaseClaim(const std::string& version, const std::string& name, bool roomGone) {
    // Done before the call to Redis, so that the heartbeat stops refreshing the room even when the
    // release fails.
    if (roomGone) owned_.erase({version, name});
    try {
        cluster_->claims().release(version, name);
    } catch (const std::exception& e) {
        // The owner's heartbeat stops refreshing a gone room: its record expires.
        spdlog::warn("cannot give a place back in Redis: {}", e.what());
    }
}

void Lobby::leaveRoomElsewhere(const Room& room, Peer* peer, bool tellPeer) {
    std::shared_ptr<Peer> leaving;
    {
        std::lock_guard lock(awayMutex_);
        auto found = away_.find(room.awayMember);
        // The caller passes a raw pointer, which cannot keep the peer alive; the shared one comes
        // from away_. If the peer is already destroyed, no "left" is sent, but the owner is still
        // told.
        if (found != away_.end()) leaving = found->second.lock();
        away_.erase(room.awayMember);
    }
    ClusterMessage message;
    message.kind = ClusterMessage::Kind::leave;
    message.from = cluster_->node();
    message.member = room.awayMember;
    cluster_->send(room.owner, message);
    // Frames of the room still on their way are dropped from here on, so "left" is ours.
    if (tellPeer && leaving) leaving->deliver(frameOf(encodeLeft()));
    (void)peer;
}

void Lobby::forwardCall(const Room& room, const std::string& name,
                        const std::vector<std::string>& args) {
    ClusterMessage message;
    message.kind = ClusterMessage::Kind::call;
    message.from = cluster_->node();
    message.member = room.awayMember;
    // Here name is the name of the call, not of a room: the owner finds the room through the
    // visitor that has this number.
    message.name = name;
    message.args = args;
    cluster_->send(room.owner, message);
}

void Lobby::onClusterMessage(const ClusterMessage& message) {
    // Enter, call, leave, away and resume arrive at the node that keeps the room; frame, refused
    // and displaced arrive at the node the member is connected to.
    switch (message.kind) {
        case ClusterMessage::Kind::enter:
            return onEnter(message);
        case ClusterMessage::Kind::call:
            return onVisitorCall(message);
        case ClusterMessage::Kind::leave:
            return onVisitorLeave(message);
        case ClusterMessage::Kind::frame:
            return onFrameForMember(message, false);
        case ClusterMessage::Kind::refused:
            return onFrameForMember(message, true);
        case ClusterMessage::Kind::away:
            return onVisitorAway(message);
        case ClusterMessage::Kind::resume:
            return onVisitorResume(message);
        case ClusterMessage::Kind::displaced:
            return onDisplaced(message);
    }
}

std::shared_ptr<Lobby::Visitor> Lobby::visitorOf(const ClusterMessage& message, bool take) {
    std::lock_guard lock(mutex_);
    auto found = visitors_.find({message.from, message.member});
    if (found == visitors_.end()) return nullptr;
    // This copy is taken before the erase, because a room's Member holds just a weak_ptr and the
    // visitor could otherwise vanish before the caller has used it. The lock is released on
    // return, so callers can go on to leave() or suspend(), which lock for themselves.
    std::shared_ptr<Visitor> visitor = found->second;
    if (take) visitors_.erase(found);
    return visitor;
}

void Lobby::onVisitorAway(const ClusterMessage& message) {
    // The number is finished: a member that comes back does so under a new one, through
    // onVisitorResume.
    std::shared_ptr<Visitor> visitor = visitorOf(message, true);
    if (!visitor) return;
    if (!graceTimer_) {
        leave(visitor.get(), false);
        return;
    }
    // The timer starts only if there was a place to keep; a visitor in no room yields no ticket.
    if (auto ticket = suspend(visitor.get())) graceTimer_(*ticket);
}

void Lobby::onVisitorResume(const ClusterMessage& message) {
    ResumeOutcome outcome;
    auto visitor = std::make_shared<Visitor>(*cluster_, message.from, message.member);
    if (ownerOfToken(message.text) != cluster_->node()) {
        // Not a place of ours: asking on would pass the token from node to node.
        outcome = {false, failure::seatGone, "no place to come back to"};
    } else {
        {
            std::lock_guard lock(mutex_);
            // Registered before resume(), whose frames let the member call under this number. The
            // map also keeps the visitor alive once this method returns. The inner scope frees the
            // lobby lock, which resume() needs.
            visitors_[visitor->key()] = visitor;
        }
        outcome = resume(visitor, message.version, {message.text, message.seq});
    }
    if (outcome.displaced) outcome.displaced->displaced();
    if (outcome.resumed) return;
    {
        std::lock_guard lock(mutex_);
        visitors_.erase(visitor->key());
    }
    ClusterMessage refusal;
    refusal.kind = ClusterMessage::Kind::refused;
    refusal.from = cluster_->node();
    refusal.member = message.member;
    refusal.text = encodeFailure("resumeFailed", outcome.code, outcome.message);
    cluster_->send(message.from, refusal);
}

// Our member came back through another connection: the one here has no place any more.
void Lobby::onDisplaced(const ClusterMessage& message) {
    std::shared_ptr<Peer> member;
    {
        std::lock_guard lock(mutex_);
        {
            std::lock_guard awayLock(awayMutex_);
            auto found = away_.find(message.member);
            if (found == away_.end()) return;
            member = found->second.lock();
            away_.erase(found);
        }
        if (!member) return;
        auto membership = memberships_.find(member.get());
        // The peer may have entered another room meanwhile. If its membership now has number 7 and
        // the message is about 5, the membership stays.
        if (membership != memberships_.end() && membership->second->awayMember == message.member) {
            memberships_.erase(membership);
        }
    }
    member->displaced();
}

void Lobby::onEnter(const ClusterMessage& message) {
    std::lock_guard lock(mutex_);
    auto key = std::make_pair(message.from, message.member);
    auto found = directory_.findByName(message.version, message.name);
    // An enter under a number already in visitors_ is refused too, so one number does not stand
    // for two places.
    if (!found || visitors_.count(key) != 0) {
        // The room emptied here before the member's claim arrived: its place goes back.
        releaseClaim(message.version, message.name, false);
        ClusterMessage refusal;
        refusal.kind = ClusterMessage::Kind::refused;
        refusal.from = cluster_->node();
        refusal.member = message.member;
        refusal.text =
            encodeFailure(message.event, failure::roomNotFound, "no room named " + message.name);
        cluster_->send(message.from, refusal);
        return;
    }
    auto visitor = std::make_shared<Visitor>(*cluster_, message.from, message.member);
    // Stored before enter(), since the room keeps no owning pointer to its members.
    visitors_[key] = visitor;
    enter(found.room, visitor, message.nickname);
}

void Lobby::onVisitorCall(const ClusterMessage& message) {
    std::shared_ptr<Visitor> visitor = visitorOf(message, false);
    if (!visitor) return;
    call(visitor.get(), message.name, message.args);
}

void Lobby::onVisitorLeave(const ClusterMessage& message) {
    std::shared_ptr<Visitor> visitor = visitorOf(message, true);
    if (!visitor) return;
    // The peer is not told from here: its own node has sent "left" in leaveRoomElsewhere.
    leave(visitor.get(), false);
}

void Lobby::onFrameForMember(const ClusterMessage& message, bool refused) {
    std::shared_ptr<Peer> member;
    {
        // An ordinary frame needs just this lock, so it does not wait for joins and leaves that
        // hold the lobby lock.
        std::lock_guard lock(awayMutex_);
        auto found = away_.find(message.member);
        if (found == away_.end()) return;  // it left meanwhile
        member = found->second.lock();
        if (refused) away_.erase(found);
    }
    if (!member) return;
    if (refused) {
        // Taken after awayMutex_ was released, never inside it, which would reverse the usual
        // order of the two locks.
        std::lock_guard lock(mutex_);
        auto membership = memberships_.find(member.get());
        if (membership != memberships_.end() && membership->second->awayMember == message.member) {
            memberships_.erase(membership);
        }
    }
    // A refusal is delivered after the membership is gone, so a member that reacts by joining
    // again is not still counted as in a room.
    member->deliver(frameOf(message.text));
}

void Lobby::onHeartbeat() {
    std::vector<std::pair<std::string, std::string>> owned;
    // The nodes this one shares something with: those with members in our rooms and those that
    // keep rooms our members are in. Both lists are copied under the lock so that the Redis calls
    // below run without it.
    std::set<std::string> peers;
    {
        std::lock_guard lock(mutex_);
        owned.assign(owned_.begin(), owned_.end());
        for (const auto& [key, visitor] : visitors_) peers.insert(key.first);
        for (const auto& [peer, room] : memberships_) {
            if (!room->owner.empty()) peers.insert(room->owner);
        }
    }
    RoomClaims::Refreshed refreshed = cluster_->claims().refresh(owned);
    auto now = std::chrono::steady_clock::now();
    if (redisBoot_.empty()) redisBoot_ = cluster_->firstBoot();
    bool newRedis = refreshed.boot != redisBoot_;
    // The same Redis answered, but this node's liveness had run out. After a Redis restart the
    // liveness is missing for everybody, so that case is kept apart.
    bool lapsed = !newRedis && !refreshed.wasAlive;
    redisBoot_ = refreshed.boot;
    if (newRedis) {
        // Every node lost its liveness with the old Redis: give them a TTL to say it again
        // before any is taken for dead.
        spdlog::warn("Redis restarted empty: room node {} announces its rooms again",
                     cluster_->node());
        judgeNodesFrom_ = now + RoomClaims::nodeTtl;
    }
    if (!refreshed.missing.empty()) restoreRooms(refreshed.missing);
    if (lapsed && !peers.empty()) {
        // The others saw this node's liveness run out and have let go of what it shares
        // with them; let go of it here too, so nobody waits on a node that forgot them.
        spdlog::warn("room node {} was away from Redis past its TTL: the others count it gone",
                     cluster_->node());
        onNodesLost({peers.begin(), peers.end()});
        return;
    }
    // Nobody is judged during the wait after a restart. Before the first restart judgeNodesFrom_
    // is the clock's epoch, which delays nothing.
    if (peers.empty() || now < judgeNodesFrom_) return;
    std::vector<std::string> dead = cluster_->claims().deadNodes({peers.begin(), peers.end()});
    if (!dead.empty()) onNodesLost(dead);
}

void Lobby::restoreRooms(const std::vector<std::pair<std::string, std::string>>& missing) {
    std::vector<RoomSnapshot> snapshots;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [version, name] : missing) {
            if (owned_.count({version, name}) == 0) continue;  // gone since
            RoomPtr found = directory_.find(version, name);
            if (!found) continue;
            const Room& room = *found;
            // The fourth value is true for a closed or a full room: 4 members of 4 give true,
            // while 3 of 4 give whatever room.closed says.
            snapshots.push_back(
                {version,
                 {room.name, room.maxPlayers, room.properties, room.lobbyProperties},
                 room.memberCount,
                 room.closed || room.memberCount >= room.maxPlayers,
                 room.sequence});
        }
    }
    for (const std::string& name : cluster_->claims().restore(snapshots)) {
        spdlog::warn("room {} was taken by another node while Redis was away: it stays unlisted",
                     name);
    }
}

// A node that missed its heartbeat is gone with its rooms and its connections: our members in
// its rooms are out of their room (they may join again), and its members leave ours.
void Lobby::onNodesLost(const std::vector<std::string>& nodes) {
    auto lost = [&](const std::string& node) {
        return std::find(nodes.begin(), nodes.end(), node) != nodes.end();
    };
    std::vector<std::shared_ptr<Peer>> orphans;
    std::vector<std::shared_ptr<Visitor>> strays;
    {
        std::lock_guard lock(mutex_);
        for (auto it = memberships_.begin(); it != memberships_.end();) {
            const RoomPtr& room = it->second;
            if (room->owner.empty() || !lost(room->owner)) {
                ++it;
                continue;
            }
            {
                std::lock_guard awayLock(awayMutex_);
                // The lookup creates an empty entry if the number is missing; the erase on the
                // next line removes it either way. Both use room, a reference into the map entry,
                // so they come before that entry is erased.
                if (auto peer = away_[room->awayMember].lock()) orphans.push_back(peer);
                away_.erase(room->awayMember);
            }
            it = memberships_.erase(it);
        }
        for (auto it = visitors_.begin(); it != visitors_.end();) {
            if (!lost(it->first.first)) {
                ++it;
                continue;
            }
            // Holds the visitor after its map entry is gone, until leave() has taken it out of its
            // room.
            strays.push_back(it->second);
            it = visitors_.erase(it);
        }
    }
    for (const std::string& node : nodes) spdlog::warn("room node {} is gone", node);
    Frame left = frameOf(encodeLeft());
    // Delivering and leaving wait until the lobby lock is released, because leave() takes it
    // itself.
    for (auto& orphan : orphans) orphan->deliver(left);
    for (auto& stray : strays) leave(stray.get(), false);
}

}  // namespace rooms

/*
 * Applies each room request at once, under the hub's one mutex, to the shared room records, and
 * queues the resulting events on the clients concerned. A HubRoomService checks a request against
 * its own state, marks it pending and calls the hub, which looks the room up in the directory,
 * changes the member list and hands out events through tell or deliver. Those only queue;
 * listeners run later, in poll, outside the hub's lock. A dropped client stays listed as away:
 * suspend starts collecting its events, and poll brings it back through resume before sending the
 * requests it held.
 */
#include "platform/room_hub.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace engine {

namespace {

RoomEvent failure(RoomEvent::Kind kind, int code, std::string message) {
    RoomEvent event;
    event.kind = kind;
    event.code = code;
    event.text = std::move(message);
    return event;
}

RoomEvent eventOf(RoomEvent::Kind kind) {
    RoomEvent event;
    event.kind = kind;
    return event;
}

// enterOrRefuse passes the directory's refusal code to the client untranslated, so both sets of
// numbers must agree.
static_assert(roomError::noMatch == common::roomFailure::noMatch &&
                  roomError::roomNotFound == common::roomFailure::roomNotFound &&
                  roomError::roomFull == common::roomFailure::roomFull &&
                  roomError::nameTaken == common::roomFailure::nameTaken,
              "the clients' failure codes are the room rules' own");

common::RoomShape shapeOf(const std::string& name, const RoomOptions& options) {
    return {name, options.maxPlayers, options.customProperties, options.lobbyProperties};
}

}  // namespace

int RoomHub::roomCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(directory_.size());
}

// Counts attached clients, whether or not they are in a room.
int RoomHub::clientCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(clients_.size());
}

// The caller holds the lock and the client is attached. The reference survives other clients
// coming and going, since std::map does not move its entries.
RoomHub::Client& RoomHub::clientOf(HubRoomService* client) {
    auto found = clients_.find(client);
    assert(found != clients_.end() && "a hub request from a client that is not attached");
    return found->second;
}

void RoomHub::attach(HubRoomService* client, const std::string& version) {
    std::lock_guard lock(mutex_);
    clients_[client] = Client{version, nullptr};
    client->deliver(eventOf(RoomEvent::Kind::connectedToMaster));
}

void RoomHub::detach(HubRoomService* client) {
    std::lock_guard lock(mutex_);
    removeFromRoom(client);
    clients_.erase(client);
}

// Expects the lock to be held. The present members are told before the newcomer is listed, so it
// never hears its own playerEntered; its joinedRoom event is built afterwards and so includes it.
// With actors 1 and 2 inside, both hear that 3 entered, and 3 receives the list 1, 2, 3.
void RoomHub::enter(const RoomPtr& room, HubRoomService* client, const std::string& nickname) {
    RoomPlayer player{directory_.enter(*room), nickname};
    for (Member& member : room->members) {
        RoomEvent entered = eventOf(RoomEvent::Kind::playerEntered);
        entered.player = player;
        tell(member, std::move(entered));
    }
    room->members.push_back(Member{client, player});
    clientOf(client).room = room;

    RoomEvent joined = eventOf(RoomEvent::Kind::joinedRoom);
    joined.roomName = room->name;
    joined.maxPlayers = room->maxPlayers;
    joined.localActor = player.actorNumber;
    joined.properties = room->properties;
    for (const Member& member : room->members) joined.players.push_back(member.player);
    client->deliver(std::move(joined));
}

// Lookup and entry happen under the single lock the caller took, so two threads cannot both be
// given the last place in a room.
void RoomHub::enterOrRefuse(const common::RoomDirectory<Room>::Found& found, HubRoomService* client,
                            RoomEvent::Kind failureKind, const std::string& nickname) {
    if (found) return enter(found.room, client, nickname);
    client->deliver(failure(failureKind, found.refusal.code, found.refusal.message));
}

// Expects the lock to be held, and does nothing for a client that is unknown or in no room, which
// lets detach and leave call it unconditionally.
void RoomHub::removeFromRoom(HubRoomService* client) {
    auto clientEntry = clients_.find(client);
    if (clientEntry == clients_.end() || !clientEntry->second.room) return;
    // This local pointer keeps the room alive to the end of the function, even if the directory
    // lets go of it in the final call.
    RoomPtr room = std::exchange(clientEntry->second.room, nullptr);
    auto self = std::find_if(room->members.begin(), room->members.end(),
                             [&](const Member& m) { return m.client == client; });
    assert(self != room->members.end() && "a hub client in a room that does not list it");
    // Copied before the erase, which invalidates self; the remaining members still need the player
    // for their event.
    RoomPlayer leaving = self->player;
    // awayCount must equal the number of members marked away, so one that leaves while away takes
    // its share along: with one of two members away, it goes from 1 to 0.
    if (self->away) --room->awayCount;
    room->members.erase(self);
    for (Member& member : room->members) {
        RoomEvent left = eventOf(RoomEvent::Kind::playerLeft);
        left.player = leaving;
        tell(member, std::move(left));
    }
    directory_.leave(*room);
}

void RoomHub::joinRandom(HubRoomService* client, const RoomProperties& expected, int expectedMax,
                         const std::string& nickname) {
    std::lock_guard lock(mutex_);
    enterOrRefuse(directory_.findRandom(clientOf(client).version, expected, expectedMax), client,
                  RoomEvent::Kind::joinRandomFailed, nickname);
}

void RoomHub::joinByName(HubRoomService* client, const std::string& name,
                         const std::string& nickname) {
    std::lock_guard lock(mutex_);
    enterOrRefuse(directory_.findByName(clientOf(client).version, name), client,
                  RoomEvent::Kind::joinRoomFailed, nickname);
}

void RoomHub::create(HubRoomService* client, const std::string& requestedName,
                     const RoomOptions& options, const std::string& nickname) {
    std::lock_guard lock(mutex_);
    enterOrRefuse(directory_.create(clientOf(client).version, shapeOf(requestedName, options)),
                  client, RoomEvent::Kind::createRoomFailed, nickname);
}

void RoomHub::joinRandomOrCreate(HubRoomService* client, const RoomProperties& expected,
                                 const RoomOptions& options, const std::string& nickname) {
    std::lock_guard lock(mutex_);
    enterOrRefuse(
        directory_.findRandomOrCreate(clientOf(client).version, expected, shapeOf("", options)),
        client, RoomEvent::Kind::createRoomFailed, nickname);
}

// Unlike detach, this keeps the client's entry and version, so it can join another room without
// connecting again.
void RoomHub::leave(HubRoomService* client) {
    std::lock_guard lock(mutex_);
    removeFromRoom(client);
    client->deliver(eventOf(RoomEvent::Kind::connectedToMaster));
}

void RoomHub::call(HubRoomService* client, const std::string& name,
                   const std::vector<std::string>& args) {
    std::lock_guard lock(mutex_);
    // A call sent after a leave the client has not yet seen answered finds no room.
    const RoomPtr& room = clientOf(client).room;
    if (!room) return;
    auto self = std::find_if(room->members.begin(), room->members.end(),
                             [&](const Member& m) { return m.client == client; });
    assert(self != room->members.end() && "a hub client in a room that does not list it");
    // The sender is not skipped and hears its own call. Holding the lock over the whole loop puts
    // two calls in the same order for every member.
    for (Member& member : room->members) {
        RoomEvent event = eventOf(RoomEvent::Kind::call);
        event.text = name;
        event.args = args;
        event.player = self->player;
        tell(member, std::move(event));
    }
}

void RoomHub::tell(Member& member, RoomEvent event) {
    if (member.away) return member.missed.push_back(std::move(event));
    member.client->deliver(std::move(event));
}

// Returns null for a client that is unknown or in no room. The pointer leads into the room's
// member vector, so use it only under the lock and before anyone enters or leaves.
RoomHub::Member* RoomHub::memberOf(HubRoomService* client) {
    auto found = clients_.find(client);
    if (found == clients_.end() || !found->second.room) return nullptr;
    auto& members = found->second.room->members;
    auto self = std::find_if(members.begin(), members.end(),
                             [&](const Member& m) { return m.client == client; });
    assert(self != members.end() && "a hub client in a room that does not list it");
    return &*self;
}

void RoomHub::suspend(HubRoomService* client) {
    std::lock_guard lock(mutex_);
    Member* self = memberOf(client);
    // A repeated suspend must not raise awayCount twice for one member.
    if (self == nullptr || self->away) return;
    RoomPtr room = clientOf(client).room;
    self->away = true;
    ++room->awayCount;
    RoomPlayer player = self->player;
    for (Member& member : room->members) {
        // Already marked away, the client would otherwise find its own playerAway among its missed
        // events.
        if (member.client == client) continue;
        RoomEvent away = eventOf(RoomEvent::Kind::playerAway);
        away.player = player;
        tell(member, std::move(away));
    }
}

// Queues the room's present state first, then the missed events, all under one lock, so no new
// call can slip in between. Having missed A and B, the client reads resumed, A, B.
void RoomHub::resume(HubRoomService* client) {
    std::lock_guard lock(mutex_);
    Member* self = memberOf(client);
    if (self == nullptr || !self->away) return;
    RoomPtr room = clientOf(client).room;
    self->away = false;
    --room->awayCount;
    RoomEvent resumed = eventOf(RoomEvent::Kind::resumed);
    resumed.roomName = room->name;
    resumed.maxPlayers = room->maxPlayers;
    resumed.localActor = self->player.actorNumber;
    resumed.properties = room->properties;
    for (const Member& member : room->members) resumed.players.push_back(member.player);
    client->deliver(std::move(resumed));
    // The exchange empties the list, so a later drop does not replay these events.
    for (RoomEvent& missed : std::exchange(self->missed, {})) client->deliver(std::move(missed));
    RoomPlayer player = self->player;
    for (Member& member : room->members) {
        if (member.client == client) continue;
        RoomEvent back = eventOf(RoomEvent::Kind::playerBack);
        back.player = player;
        tell(member, std::move(back));
    }
}

HubRoomService::HubRoomService(std::shared_ptr<RoomHub> hub) : hub_(std::move(hub)) {}

// The hub keeps raw pointers to its clients, so an attached one must be removed before it is
// destroyed.
HubRoomService::~HubRoomService() {
    if (attached_) hub_->detach(this);
}

bool HubRoomService::connect(const RoomConnectSettings& settings) {
    if (connecting() || !validRoomVersion(settings.appVersion) ||
        !validNickname(settings.nickname)) {
        return false;
    }
    setNickname(settings.nickname);
    markConnectStarted();
    attached_ = true;
    // The hub queues connectedToMaster before attach returns, so the connection state is set up
    // beforehand.
    hub_->attach(this, settings.appVersion);
    return true;
}

void HubRoomService::disconnect() {
    if (!attached_) return;
    // The hub sends a detached client nothing, so the disconnected event is queued here. Detaching
    // first keeps other members' events from landing behind it.
    hub_->detach(this);
    attached_ = false;
    RoomEvent event;
    event.kind = RoomEvent::Kind::disconnected;
    event.text = "disconnected by the client";
    pushEvent(std::move(event));
}

bool HubRoomService::joinLobby() {
    if (!mayJoin()) return false;
    RoomEvent event;
    event.kind = RoomEvent::Kind::joinedLobby;
    pushEvent(std::move(event));
    return true;
}

bool HubRoomService::joinRandomRoom(const RoomProperties& expected, int expectedMaxPlayers) {
    if (!attached_ || !mayJoin() || !validRoomProperties(expected) || expectedMaxPlayers < 0) {
        return false;
    }
    // Checked again because setNickname may have changed the name since connect.
    if (!validNickname(nickname())) return false;
    markRequestPending();
    hub_->joinRandom(this, expected, expectedMaxPlayers, nickname());
    return true;
}

bool HubRoomService::joinRandomOrCreateRoom(const RoomProperties& expected,
                                            const RoomOptions& options) {
    if (!attached_ || !mayJoin() || !validRoomProperties(expected) || !validRoomOptions(options)) {
        return false;
    }
    if (!validNickname(nickname())) return false;
    markRequestPending();
    hub_->joinRandomOrCreate(this, expected, options, nickname());
    return true;
}

bool HubRoomService::joinRoom(const std::string& name) {
    if (!attached_ || !mayJoin() || !validRoomName(name) || !validNickname(nickname())) {
        return false;
    }
    markRequestPending();
    hub_->joinByName(this, name, nickname());
    return true;
}

bool HubRoomService::createRoom(const std::string& name, const RoomOptions& options) {
    if (!attached_ || !mayJoin() || !validRoomOptions(options) || !validNickname(nickname())) {
        return false;
    }
    // An empty name skips the check, as it asks for a generated one.
    if (!name.empty() && !validRoomName(name)) return false;
    markRequestPending();
    hub_->create(this, name, options, nickname());
    return true;
}

bool HubRoomService::leaveRoom() {
    if (!attached_ || !mayLeave()) return false;
    markRequestPending();
    if (comingBack_) {
        // Shares the list with held calls, so calls made before the leave still go out first.
        waiting_.push_back([this] { hub_->leave(this); });
        return true;
    }
    hub_->leave(this);
    return true;
}

bool HubRoomService::sendCall(const std::string& name, const std::vector<std::string>& args) {
    // The client's view of its room lags until it polls: after a disconnect it may still
    // think itself in one.
    if (!attached_ || !inRoom() || !validCall(name, args)) return false;
    if (comingBack_) {
        // Copies name and args, because the caller's references may be gone when the call runs in
        // a later poll.
        waiting_.push_back([this, name, args] { hub_->call(this, name, args); });
        return true;
    }
    hub_->call(this, name, args);
    return true;
}

void HubRoomService::dropConnection() {
    if (!attached_ || !inRoom() || comingBack_) return;
    comingBack_ = true;
    // Suspending before the event is queued means no room event follows reconnecting until the
    // client resumes.
    hub_->suspend(this);
    RoomEvent event;
    event.kind = RoomEvent::Kind::reconnecting;
    event.text = "connection lost";
    pushEvent(std::move(event));
}

void HubRoomService::poll() {
    RoomClientBase::poll();
    if (!comingBack_) return;
    // The way back takes one poll, as a reconnection takes a moment.
    comingBack_ = false;
    // Resuming comes before the held requests: a client still marked away would have its own calls
    // filed as missed. What resume queues comes after this poll's delivery, so the listener sees
    // it at the next one.
    hub_->resume(this);
    for (auto& request : std::exchange(waiting_, {})) request();
}

}  // namespace engine

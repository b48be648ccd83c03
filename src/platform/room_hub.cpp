#include "platform/room_hub.h"

#include <algorithm>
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

RoomEvent simple(RoomEvent::Kind kind) {
    RoomEvent event;
    event.kind = kind;
    return event;
}

bool matchesFilter(const RoomProperties& properties, const std::vector<std::string>& listed,
                   const RoomProperties& expected) {
    return std::all_of(expected.begin(), expected.end(), [&](const auto& entry) {
        // Only properties listed in the lobby are visible to matchmaking.
        if (std::find(listed.begin(), listed.end(), entry.first) == listed.end()) return false;
        auto found = properties.find(entry.first);
        return found != properties.end() && found->second == entry.second;
    });
}

}  // namespace

int RoomHub::roomCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(rooms_.size());
}

int RoomHub::clientCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(clients_.size());
}

std::string RoomHub::keyOf(const std::string& version, const std::string& name) {
    // The version is bounded and has no control characters, so '\n' separates safely.
    return version + '\n' + name;
}

void RoomHub::attach(HubRoomService* client, const std::string& version) {
    std::lock_guard lock(mutex_);
    clients_[client] = Client{version, {}};
    client->deliver(simple(RoomEvent::Kind::connectedToMaster));
}

void RoomHub::detach(HubRoomService* client) {
    std::lock_guard lock(mutex_);
    removeFromRoom(client);
    clients_.erase(client);
}

RoomHub::Room* RoomHub::findOpenMatch(const std::string& version, const RoomProperties& expected,
                                      int expectedMax) {
    Room* best = nullptr;
    for (auto& [key, room] : rooms_) {
        if (room.version != version) continue;
        if (room.closed) continue;
        if (expectedMax > 0 && room.maxPlayers != expectedMax) continue;
        if (!matchesFilter(room.properties, room.lobbyProperties, expected)) continue;
        if (best == nullptr || room.sequence < best->sequence) best = &room;
    }
    return best;
}

std::string RoomHub::generateName(const std::string& version) {
    for (;;) {
        std::string name = "room-" + std::to_string(nextGeneratedName_++);
        if (rooms_.find(keyOf(version, name)) == rooms_.end()) return name;
    }
}

void RoomHub::enter(Room& room, const std::string& key, HubRoomService* client,
                    const std::string& nickname) {
    RoomPlayer player{room.nextActor++, nickname};
    for (const Member& member : room.members) {
        RoomEvent entered = simple(RoomEvent::Kind::playerEntered);
        entered.player = player;
        member.client->deliver(std::move(entered));
    }
    room.members.push_back(Member{client, player});
    clients_[client].roomKey = key;
    if (static_cast<int>(room.members.size()) >= room.maxPlayers) room.closed = true;

    RoomEvent joined = simple(RoomEvent::Kind::joinedRoom);
    joined.roomName = room.name;
    joined.maxPlayers = room.maxPlayers;
    joined.localActor = player.actorNumber;
    joined.properties = room.properties;
    for (const Member& member : room.members) joined.players.push_back(member.player);
    client->deliver(std::move(joined));
}

void RoomHub::removeFromRoom(HubRoomService* client) {
    auto clientEntry = clients_.find(client);
    if (clientEntry == clients_.end() || clientEntry->second.roomKey.empty()) return;
    auto roomEntry = rooms_.find(clientEntry->second.roomKey);
    clientEntry->second.roomKey.clear();
    if (roomEntry == rooms_.end()) return;
    Room& room = roomEntry->second;
    auto self = std::find_if(room.members.begin(), room.members.end(),
                             [&](const Member& m) { return m.client == client; });
    if (self == room.members.end()) return;
    RoomPlayer leaving = self->player;
    room.members.erase(self);
    for (const Member& member : room.members) {
        RoomEvent left = simple(RoomEvent::Kind::playerLeft);
        left.player = leaving;
        member.client->deliver(std::move(left));
    }
    if (room.members.empty()) rooms_.erase(roomEntry);
}

void RoomHub::joinRandom(HubRoomService* client, const RoomProperties& expected, int expectedMax,
                         const std::string& nickname) {
    std::lock_guard lock(mutex_);
    const std::string& version = clients_[client].version;
    Room* room = findOpenMatch(version, expected, expectedMax);
    if (room == nullptr) {
        client->deliver(
            failure(RoomEvent::Kind::joinRandomFailed, roomError::noMatch, "no open room matches"));
        return;
    }
    enter(*room, keyOf(version, room->name), client, nickname);
}

void RoomHub::joinByName(HubRoomService* client, const std::string& name,
                         const std::string& nickname) {
    std::lock_guard lock(mutex_);
    std::string key = keyOf(clients_[client].version, name);
    auto found = rooms_.find(key);
    if (found == rooms_.end()) {
        client->deliver(failure(RoomEvent::Kind::joinRoomFailed, roomError::roomNotFound,
                                "no room named " + name));
        return;
    }
    Room& room = found->second;
    if (static_cast<int>(room.members.size()) >= room.maxPlayers) {
        client->deliver(
            failure(RoomEvent::Kind::joinRoomFailed, roomError::roomFull, "room is full"));
        return;
    }
    if (room.closed) {
        client->deliver(failure(RoomEvent::Kind::joinRoomFailed, roomError::roomFull,
                                "room " + name + " has started"));
        return;
    }
    enter(room, key, client, nickname);
}

void RoomHub::create(HubRoomService* client, const std::string& requestedName,
                     const RoomOptions& options, const std::string& nickname) {
    std::lock_guard lock(mutex_);
    createLocked(client, requestedName, options, nickname);
}

void RoomHub::joinRandomOrCreate(HubRoomService* client, const RoomProperties& expected,
                                 const RoomOptions& options, const std::string& nickname) {
    std::lock_guard lock(mutex_);
    const std::string& version = clients_[client].version;
    if (Room* room = findOpenMatch(version, expected, options.maxPlayers)) {
        enter(*room, keyOf(version, room->name), client, nickname);
        return;
    }
    createLocked(client, "", options, nickname);
}

void RoomHub::createLocked(HubRoomService* client, const std::string& requestedName,
                           const RoomOptions& options, const std::string& nickname) {
    const std::string version = clients_[client].version;
    std::string name = requestedName.empty() ? generateName(version) : requestedName;
    std::string key = keyOf(version, name);
    if (rooms_.find(key) != rooms_.end()) {
        client->deliver(failure(RoomEvent::Kind::createRoomFailed, roomError::nameTaken,
                                "a room named " + name + " exists"));
        return;
    }
    Room& room = rooms_[key];
    room.name = name;
    room.version = version;
    room.maxPlayers = options.maxPlayers;
    room.properties = options.customProperties;
    room.lobbyProperties = options.lobbyProperties;
    room.sequence = nextSequence_++;
    enter(room, key, client, nickname);
}

void RoomHub::leave(HubRoomService* client) {
    std::lock_guard lock(mutex_);
    removeFromRoom(client);
    client->deliver(simple(RoomEvent::Kind::connectedToMaster));
}

void RoomHub::call(HubRoomService* client, const std::string& name,
                   const std::vector<std::string>& args) {
    std::lock_guard lock(mutex_);
    auto clientEntry = clients_.find(client);
    if (clientEntry == clients_.end()) return;
    auto roomEntry = rooms_.find(clientEntry->second.roomKey);
    if (roomEntry == rooms_.end()) return;
    const auto& members = roomEntry->second.members;
    auto self = std::find_if(members.begin(), members.end(),
                             [&](const Member& m) { return m.client == client; });
    if (self == members.end()) return;
    for (const Member& member : members) {
        RoomEvent event = simple(RoomEvent::Kind::call);
        event.text = name;
        event.args = args;
        event.player = self->player;
        member.client->deliver(std::move(event));
    }
}

HubRoomService::HubRoomService(std::shared_ptr<RoomHub> hub) : hub_(std::move(hub)) {}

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
    hub_->attach(this, settings.appVersion);
    return true;
}

void HubRoomService::disconnect() {
    if (!attached_) return;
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
    if (!mayJoin() || !validRoomProperties(expected) || expectedMaxPlayers < 0) return false;
    if (!validNickname(nickname())) return false;
    markRequestPending();
    hub_->joinRandom(this, expected, expectedMaxPlayers, nickname());
    return true;
}

bool HubRoomService::joinRandomOrCreateRoom(const RoomProperties& expected,
                                            const RoomOptions& options) {
    if (!mayJoin() || !validRoomProperties(expected) || !validRoomOptions(options)) return false;
    if (!validNickname(nickname())) return false;
    markRequestPending();
    hub_->joinRandomOrCreate(this, expected, options, nickname());
    return true;
}

bool HubRoomService::joinRoom(const std::string& name) {
    if (!mayJoin() || !validRoomName(name) || !validNickname(nickname())) return false;
    markRequestPending();
    hub_->joinByName(this, name, nickname());
    return true;
}

bool HubRoomService::createRoom(const std::string& name, const RoomOptions& options) {
    if (!mayJoin() || !validRoomOptions(options) || !validNickname(nickname())) return false;
    if (!name.empty() && !validRoomName(name)) return false;
    markRequestPending();
    hub_->create(this, name, options, nickname());
    return true;
}

bool HubRoomService::leaveRoom() {
    if (!mayLeave()) return false;
    markRequestPending();
    hub_->leave(this);
    return true;
}

bool HubRoomService::sendCall(const std::string& name, const std::vector<std::string>& args) {
    if (!inRoom() || !validCall(name, args)) return false;
    hub_->call(this, name, args);
    return true;
}

}  // namespace engine

/*
 * Checks requests against the room limits, and turns queued events into the client's state and
 * into listener calls. A transport adds events with pushEvent(); poll() takes the whole batch and,
 * for each event in order, runs apply() and then dispatch(), so a handler that asks for the player
 * list already sees the change it is told about. The queue and the nickname each have a mutex of
 * their own. The connection and room fields have none, so they must be read on the thread that
 * polls.
 */
#include "platform/room_events.h"

#include <algorithm>
#include <utility>

namespace engine {

namespace {

// The cast matters where char is signed: the UTF-8 byte 0xC3 would be -61 there, fall below 0x20
// and make an accented letter count as a control character.
bool hasControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

// Lengths are in bytes, not characters, so an accented letter of two UTF-8 bytes counts twice. The
// size is tested first, so overlong text is refused without being scanned.
bool boundedText(std::string_view text, std::size_t minBytes, std::size_t maxBytes) {
    return text.size() >= minBytes && text.size() <= maxBytes && !hasControlCharacter(text);
}

}  // namespace

bool validRoomVersion(std::string_view version) {
    return boundedText(version, 1, roomLimits::maxVersionBytes);
}

// The minimum of 0 lets an empty nickname pass, unlike a version or a room name.
bool validNickname(std::string_view nickname) {
    return boundedText(nickname, 0, roomLimits::maxNicknameBytes);
}

bool validRoomName(std::string_view name) {
    return boundedText(name, 1, roomLimits::maxRoomNameBytes);
}

// Keys follow the rules for names, while values are limited in size alone: they may be empty or
// hold line breaks.
bool validRoomProperties(const RoomProperties& properties) {
    if (properties.size() > roomLimits::maxProperties) return false;
    return std::all_of(properties.begin(), properties.end(), [](const auto& entry) {
        return boundedText(entry.first, 1, roomLimits::maxPropertyKeyBytes) &&
               entry.second.size() <= roomLimits::maxPropertyValueBytes;
    });
}

// The limit on the number of properties applies to the lobby keys and to the custom properties
// separately, not to their sum.
bool validRoomOptions(const RoomOptions& options) {
    if (options.maxPlayers < 1 || options.maxPlayers > roomLimits::maxPlayersPerRoom) return false;
    if (options.lobbyProperties.size() > roomLimits::maxProperties) return false;
    bool keysValid = std::all_of(options.lobbyProperties.begin(), options.lobbyProperties.end(),
                                 [](const std::string& key) {
                                     return boundedText(key, 1, roomLimits::maxPropertyKeyBytes);
                                 });
    return keysValid && validRoomProperties(options.customProperties);
}

// Arguments are bounded in number and size but not in content, and an empty list is valid.
bool validCall(std::string_view name, const std::vector<std::string>& args) {
    if (!boundedText(name, 1, roomLimits::maxCallNameBytes)) return false;
    if (args.size() > roomLimits::maxCallArgs) return false;
    return std::all_of(args.begin(), args.end(), [](const std::string& arg) {
        return arg.size() <= roomLimits::maxCallArgBytes;
    });
}

// The pointer is kept without ownership. With null, poll() still updates the state but tells
// nobody. dispatch() reads it for each event, so a change made by a handler holds for the rest of
// the batch.
void RoomClientBase::setListener(RoomListener* listener) {
    listener_ = listener;
}

void RoomClientBase::setNickname(const std::string& nickname) {
    std::lock_guard lock(nicknameMutex_);
    nickname_ = nickname;
}

// The copy is made before the lock is released, so the caller never refers to a string that
// setNickname() may be changing.
std::string RoomClientBase::nickname() const {
    std::lock_guard lock(nicknameMutex_);
    return nickname_;
}

void RoomClientBase::pushEvent(RoomEvent event) {
    std::lock_guard lock(queueMutex_);
    queue_.push_back(std::move(event));
}

void RoomClientBase::poll() {
    std::vector<RoomEvent> batch;
    {
        std::lock_guard lock(queueMutex_);
        // The swap keeps the lock short and leaves the queue empty. Handlers must run after the
        // lock is released: one that led to pushEvent() on this thread would otherwise lock the
        // same non-recursive mutex twice.
        batch.swap(queue_);
    }
    // Events that a handler causes (the hub answers at once) wait for the next poll, so a
    // handler never runs inside another one.
    for (const RoomEvent& event : batch) {
        apply(event);
        dispatch(event);
    }
}

// Leaves connected_ alone, because its callers differ there: one has just reached the master
// server, the other has lost the connection.
void RoomClientBase::forgetRoom() {
    inRoom_ = false;
    requestPending_ = false;
    roomName_.clear();
    maxPlayers_ = 0;
    localActor_ = 0;
    players_.clear();
    properties_.clear();
}

void RoomClientBase::apply(const RoomEvent& event) {
    using Kind = RoomEvent::Kind;
    switch (event.kind) {
        case Kind::connectedToMaster:
            connected_ = true;
            // This event also reports that a room was left, so the old room has to go before
            // mayJoin() can allow the next one.
            forgetRoom();
            break;
        case Kind::joinRandomFailed:
        case Kind::joinRoomFailed:
        case Kind::createRoomFailed:
            // Reopens the gate: while a request is pending, mayJoin() and mayLeave() both refuse.
            requestPending_ = false;
            break;
        // The event carries a full snapshot that replaces the old lists instead of merging into
        // them, so members who left during an outage disappear too.
        case Kind::resumed:
        case Kind::joinedRoom:
            inRoom_ = true;
            requestPending_ = false;
            roomName_ = event.roomName;
            maxPlayers_ = event.maxPlayers;
            localActor_ = event.localActor;
            players_ = event.players;
            properties_ = event.properties;
            break;
        // Outside a room an entry is ignored, so a late one cannot make playerCount() report
        // members of no room.
        case Kind::playerEntered:
            // A return's replay may tell of an entry that its member list already holds.
            if (inRoom_ && std::none_of(players_.begin(), players_.end(), [&](const RoomPlayer& p) {
                    return p.actorNumber == event.player.actorNumber;
                }))
                players_.push_back(event.player);
            break;
        case Kind::playerLeft:
            // Matches by actor number, as nicknames may repeat. An unknown number removes nothing.
            std::erase_if(players_, [&](const RoomPlayer& p) {
                return p.actorNumber == event.player.actorNumber;
            });
            break;
        case Kind::disconnected:
            connectStarted_ = false;
            connected_ = false;
            forgetRoom();
            break;
        // None of these changes the state: an away member still counts in playerCount(), and
        // inRoom() stays true while reconnecting.
        case Kind::joinedLobby:
        case Kind::call:
        case Kind::playerAway:
        case Kind::playerBack:
        case Kind::reconnecting:
        case Kind::resumeFailed:
            break;
    }
}

void RoomClientBase::dispatch(const RoomEvent& event) {
    if (listener_ == nullptr) return;
    using Kind = RoomEvent::Kind;
    switch (event.kind) {
        case Kind::connectedToMaster:
            listener_->onConnectedToMaster();
            break;
        case Kind::joinedLobby:
            listener_->onJoinedLobby();
            break;
        case Kind::joinRandomFailed:
            listener_->onJoinRandomFailed(event.code, event.text);
            break;
        case Kind::joinRoomFailed:
            listener_->onJoinRoomFailed(event.code, event.text);
            break;
        case Kind::createRoomFailed:
            listener_->onCreateRoomFailed(event.code, event.text);
            break;
        case Kind::joinedRoom:
            listener_->onJoinedRoom();
            break;
        // The listener hears this even when apply() found the player already listed, so a handler
        // should not count entries itself.
        case Kind::playerEntered:
            listener_->onPlayerEntered(event.player);
            break;
        case Kind::playerLeft:
            listener_->onPlayerLeft(event.player);
            break;
        case Kind::call:
            listener_->onCall(event.text, event.args, event.player.actorNumber);
            break;
        case Kind::disconnected:
            listener_->onDisconnected(event.text);
            break;
        case Kind::playerAway:
            listener_->onPlayerAway(event.player);
            break;
        case Kind::playerBack:
            listener_->onPlayerBack(event.player);
            break;
        case Kind::reconnecting:
            listener_->onReconnecting();
            break;
        case Kind::resumed:
            listener_->onReconnected();
            break;
        case Kind::resumeFailed:
            break;
    }
}

}  // namespace engine

// The room client's requests, checked and put into frames the same way whichever transport
// carries them: the desktop's Beast connection or the browser's WebSocket.
#include "platform/room_client_ws.h"
#include "platform/room_frames.h"

namespace engine {

// Only mayJoin() is checked, because the lobby frame carries no nickname, room name or properties.
// Unlike the joins below, this marks no request pending.
bool WsRoomService::joinLobby() {
    if (!mayJoin()) return false;
    return sendRequest(room_frames::joinLobbyFrame());
}

bool WsRoomService::joinRandomRoom(const RoomProperties& expected, int expectedMaxPlayers) {
    if (!mayJoin() || !validRoomProperties(expected) || !validNickname(nickname())) return false;
    // Zero and maxPlayersPerRoom itself both pass; -1 or one above the limit is refused before
    // anything is marked or sent.
    if (expectedMaxPlayers < 0 || expectedMaxPlayers > roomLimits::maxPlayersPerRoom) return false;
    markRequestPending();
    return sendRequest(room_frames::joinRandomFrame(expected, expectedMaxPlayers, nickname()));
}

bool WsRoomService::joinRandomOrCreateRoom(const RoomProperties& expected,
                                           const RoomOptions& options) {
    if (!mayJoin() || !validRoomProperties(expected) || !validRoomOptions(options)) return false;
    if (!validNickname(nickname())) return false;
    markRequestPending();
    return sendRequest(room_frames::joinRandomOrCreateFrame(expected, options, nickname()));
}

bool WsRoomService::joinRoom(const std::string& name) {
    if (!mayJoin() || !validRoomName(name) || !validNickname(nickname())) return false;
    markRequestPending();
    return sendRequest(room_frames::joinFrame(name, nickname()));
}

bool WsRoomService::createRoom(const std::string& name, const RoomOptions& options) {
    if (!mayJoin() || !validRoomOptions(options) || !validNickname(nickname())) return false;
    // An empty name skips the name check and goes into the frame as it stands; a name that is
    // given must pass validRoomName().
    if (!name.empty() && !validRoomName(name)) return false;
    markRequestPending();
    return sendRequest(room_frames::createFrame(name, options, nickname()));
}

bool WsRoomService::leaveRoom() {
    if (!mayLeave()) return false;
    markRequestPending();
    return sendRequest(room_frames::leaveFrame());
}

bool WsRoomService::sendCall(const std::string& name, const std::vector<std::string>& args) {
    if (!inRoom() || !validCall(name, args)) return false;
    // The `true` marks the frame as a call, so the transport keeps a copy until the room echoes it
    // and can send it again after a dropped connection. A call marks no request pending.
    return sendRequest(room_frames::callFrame(name, args), true);
}

}  // namespace engine

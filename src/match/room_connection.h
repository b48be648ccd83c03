// The program's room service: the WebSocket client of kuzo-rooms at the configured
// address (ClientConfig::roomsUrl, KUZO_ROOMS_URL; wss:// also trusts the authorities in
// ClientConfig::roomsCaFile, KUZO_ROOMS_CA_FILE). It connects only when matchmaking asks.
#pragma once

#include <memory>

#include "platform/client_config.h"
#include "platform/room_service.h"

namespace card::kuzo::quelmar {

// nullptr, with the reason in the log, when roomsUrl cannot be read as an address; the
// game then runs without a room service and matchmaking says so.
std::unique_ptr<engine::RoomService> makeRoomService(const engine::ClientConfig& config);

}  // namespace card::kuzo::quelmar

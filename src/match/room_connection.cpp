#include "match/room_connection.h"

#include "platform/log.h"
#include "platform/room_client_ws.h"

namespace card::kuzo::quelmar {

std::unique_ptr<engine::RoomService> makeRoomService(const engine::ClientConfig& config) {
    std::optional<engine::WsRoomAddress> address = engine::parseRoomAddress(config.roomsUrl);
    if (!address) {
        engine::logError("the room service address '" + config.roomsUrl +
                         "' is not ws://HOST:PORT or wss://HOST:PORT; playing online is off");
        return nullptr;
    }
    return std::make_unique<engine::WsRoomService>(*address,
                                                   engine::WsRoomTrust{config.roomsCaFile});
}

}  // namespace card::kuzo::quelmar

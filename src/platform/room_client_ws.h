// The WebSocket client of kuzo-rooms (protocol in docs/rooms-protocol.md). The network runs
// on a thread of its own; every event is queued and handed to the game in poll(), on the
// thread that polls. Operations may be called from that thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/room_address.h"
#include "platform/room_events.h"

namespace engine {

// Whom a wss:// client trusts: the system's certificate authorities, and also those in
// caFile (PEM) when it is set, for a self-hosted server or a test's own certificate.
// Verification is never switched off.
struct WsRoomTrust {
    std::string caFile;
};

// A connection lost while in a room is tried again with backoff and resumed (the
// listener hears onReconnecting, then onReconnected or onDisconnected).
// A certificate that fails verification, or an unreadable caFile, ends the connection
// attempt with onDisconnected and the reason as its cause.
class WsRoomService : public RoomClientBase {
  public:
    explicit WsRoomService(WsRoomAddress address, double keepAliveSeconds = 30);
    WsRoomService(WsRoomAddress address, WsRoomTrust trust, double keepAliveSeconds = 30);
    ~WsRoomService() override;
    WsRoomService(const WsRoomService&) = delete;
    WsRoomService& operator=(const WsRoomService&) = delete;

    bool connect(const RoomConnectSettings& settings) override;
    void disconnect() override;
    bool joinLobby() override;
    bool joinRandomRoom(const RoomProperties& expected, int expectedMaxPlayers) override;
    bool joinRandomOrCreateRoom(const RoomProperties& expected,
                                const RoomOptions& options) override;
    bool joinRoom(const std::string& name) override;
    bool createRoom(const std::string& name, const RoomOptions& options) override;
    bool leaveRoom() override;
    bool sendCall(const std::string& name, const std::vector<std::string>& args) override;
    void dropConnection() override;

    class Network;

  private:
    bool sendRequest(std::string frame, bool isCall = false);

    std::unique_ptr<Network> network_;
};

}  // namespace engine

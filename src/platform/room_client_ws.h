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

// How the client notices a dead link and comes back from it. A link can die without any
// error reaching us (a phone that changes networks, a router that forgets the connection):
// only silence tells, so the client pings when it has heard nothing for a while and takes
// the connection for lost when the answer does not come either. The pings also keep a
// quiet client (waiting for an opponent) from being closed as idle.
struct WsRoomTiming {
    double pingAfterSilenceSeconds = 4;  // nothing heard this long: a ping goes out
    double pongDeadlineSeconds = 5;      // and nothing heard this long after it: lost
    // A lost connection is tried again after pauses doubling from the first to the longest,
    // for as long as a server keeps a place (30 s by default) and a little more.
    double firstRetrySeconds = 0.2;
    double longestRetrySeconds = 3;
    double reconnectWindowSeconds = 40;
};

// A connection lost while in a room is tried again with backoff and resumed (the
// listener hears onReconnecting, then onReconnected or onDisconnected).
// A certificate that fails verification, or an unreadable caFile, ends the connection
// attempt with onDisconnected and the reason as its cause.
class WsRoomService : public RoomClientBase {
  public:
    explicit WsRoomService(WsRoomAddress address, WsRoomTrust trust = {}, WsRoomTiming timing = {});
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

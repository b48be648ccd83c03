// Shared machinery of the room-service clients: the event record, the thread-safe queue
// that hands events to poll(), and the client's view of its connection and room, which
// changes only while an event is delivered. The transports (hub, WebSocket) derive from
// RoomClientBase and only decide when to push which event.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/room_service.h"

namespace engine {

struct RoomEvent {
    enum class Kind {
        connectedToMaster,
        joinedLobby,
        joinRandomFailed,
        joinRoomFailed,
        createRoomFailed,
        joinedRoom,
        playerEntered,
        playerLeft,
        call,
        disconnected,
        playerAway,    // another member's connection dropped; it keeps its place
        playerBack,    // and came back
        reconnecting,  // this client's connection dropped; the transport is coming back
        resumed,       // back in the room (room fields as for joinedRoom)
        resumeFailed,  // read by the transport, which ends the connection with the reason
    };
    Kind kind = Kind::disconnected;
    int code = 0;
    std::string text;  // failure message, disconnect cause or call name
    std::vector<std::string> args;
    RoomPlayer player;      // entered / left / away / back; for a call, actorNumber is the sender
    std::uint64_t seq = 0;  // the room's sequence number of a room frame, 0 for others
    // joinedRoom only:
    std::string roomName;
    int maxPlayers = 0;
    int localActor = 0;
    std::vector<RoomPlayer> players;
    RoomProperties properties;
    std::string resumeToken;  // joinedRoom and resumed
    // resumed only: the seq of the last missed frame that follows (0: none follows).
    std::uint64_t replayTo = 0;
};

// Checks of the bounds in roomLimits, shared by the clients so that a bad request is
// refused before it travels. No control characters in names: they reach other players.
bool validRoomVersion(std::string_view version);
bool validNickname(std::string_view nickname);
bool validRoomName(std::string_view name);  // a room's own name; empty is not valid here
bool validRoomProperties(const RoomProperties& properties);
bool validRoomOptions(const RoomOptions& options);
bool validCall(std::string_view name, const std::vector<std::string>& args);

class RoomClientBase : public RoomService {
  public:
    void setListener(RoomListener* listener) override;
    void poll() override;

    void setNickname(const std::string& nickname) override;
    std::string nickname() const override;
    bool isConnected() const override { return connected_; }
    bool inRoom() const override { return inRoom_; }
    std::string roomName() const override { return roomName_; }
    int playerCount() const override { return static_cast<int>(players_.size()); }
    int maxPlayers() const override { return maxPlayers_; }
    std::vector<RoomPlayer> players() const override { return players_; }
    int localActorNumber() const override { return localActor_; }
    RoomProperties roomProperties() const override { return properties_; }

  protected:
    // Thread-safe: a network thread may push while the main thread polls.
    void pushEvent(RoomEvent event);

    // Gates for the operations, read on the main thread.
    bool mayJoin() const { return connected_ && !inRoom_ && !requestPending_; }
    bool mayLeave() const { return inRoom_ && !requestPending_; }
    void markRequestPending() { requestPending_ = true; }
    // Whether connect() was called and no disconnect has been delivered since.
    bool connecting() const { return connectStarted_; }
    void markConnectStarted() { connectStarted_ = true; }

  private:
    void apply(const RoomEvent& event);
    // Back on the master server or gone: no room, no pending request.
    void forgetRoom();
    void dispatch(const RoomEvent& event);

    mutable std::mutex queueMutex_;
    std::vector<RoomEvent> queue_;
    mutable std::mutex nicknameMutex_;  // the network thread reads it for each request
    std::string nickname_;

    RoomListener* listener_ = nullptr;
    bool connectStarted_ = false;
    bool connected_ = false;
    bool inRoom_ = false;
    bool requestPending_ = false;
    std::string roomName_;
    int maxPlayers_ = 0;
    int localActor_ = 0;
    std::vector<RoomPlayer> players_;
    RoomProperties properties_;
};

}  // namespace engine

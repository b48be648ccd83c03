// The realtime room service as the game sees it: connect with an application version and
// a nickname, find or create a room, exchange named remote calls with every member, leave.
//
// Two implementations: HubRoomService (room_hub.h), an in-process hub for tests that is
// deterministic, and WsRoomService (room_client_ws.h), the WebSocket client of kuzo-rooms.
// Both keep the same contract:
//   - Operations only send a request; results and everything the service tells arrive as
//     events, and events are delivered ONLY inside poll(), on the thread that calls it.
//   - The state read through the queries (isConnected, inRoom, roomName, playerCount,
//     players) changes only while an event is delivered, so it always agrees with the
//     events the listener has seen so far.
//   - A remote call reaches every member of the room, the sender included, and all members
//     see the calls of a room in one order, which keeps each sender's order.
// No engine or SDL type appears here; the game passes plain texts.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace engine {

// Room properties travel as texts; a number is written with common::formatNumber ("3").
using RoomProperties = std::map<std::string, std::string>;

struct RoomConnectSettings {
    std::string appVersion;  // clients of different versions never see each other's rooms
    std::string nickname;    // shown to the other members; changeable with setNickname
};

struct RoomPlayer {
    int actorNumber = 0;  // 1, 2, ... in order of entering the room; never reused in a room
    std::string nickname;
};

struct RoomOptions {
    int maxPlayers = 2;                        // 1..the service's limit
    RoomProperties customProperties;           // e.g. {"level", "3"}
    std::vector<std::string> lobbyProperties;  // the keys a random join may filter on
};

// Codes of the failure events; the same numbers travel on the wire.
namespace roomError {
inline constexpr int noMatch = 1;       // no open room matches the random-join filter
inline constexpr int roomNotFound = 2;  // no room of that name (in this version)
inline constexpr int roomFull = 3;      // the named room holds its maximum of players
inline constexpr int nameTaken = 4;     // create: a room of that name exists already
inline constexpr int badRequest = 5;    // a value out of bounds (name, property, maximum)
inline constexpr int notAllowed = 6;    // wrong state: not connected, already in a room, ...
}  // namespace roomError

// Bounds that both the service and the clients apply; a request outside them is refused
// (by the client before sending, by the service with an error).
namespace roomLimits {
inline constexpr std::size_t maxVersionBytes = 32;
inline constexpr std::size_t maxNicknameBytes = 32;
inline constexpr std::size_t maxRoomNameBytes = 64;
inline constexpr std::size_t maxProperties = 8;
inline constexpr std::size_t maxPropertyKeyBytes = 32;
inline constexpr std::size_t maxPropertyValueBytes = 64;
inline constexpr int maxPlayersPerRoom = 16;
inline constexpr std::size_t maxCallNameBytes = 64;
inline constexpr std::size_t maxCallArgs = 16;
inline constexpr std::size_t maxCallArgBytes = 1024;
}  // namespace roomLimits

// Every member function has an empty default body so that a listener overrides only what
// it handles. Events arrive inside RoomService::poll() only.
class RoomListener {
  public:
    virtual ~RoomListener() = default;
    // The connection to the service is ready: after connect(), and again after every
    // leaveRoom() once the service has taken the client out of the room.
    virtual void onConnectedToMaster() {}
    virtual void onJoinedLobby() {}
    virtual void onJoinRandomFailed(int code, const std::string& message) {}
    virtual void onJoinRoomFailed(int code, const std::string& message) {}
    virtual void onCreateRoomFailed(int code, const std::string& message) {}
    // inRoom() is true and players() holds every member, this client included.
    virtual void onJoinedRoom() {}
    virtual void onPlayerEntered(const RoomPlayer& player) {}
    // Also when the other member's connection dropped; playerCount() has dropped already.
    virtual void onPlayerLeft(const RoomPlayer& player) {}
    virtual void onCall(const std::string& name, const std::vector<std::string>& args,
                        int senderActor) {}
    // The connection is gone (refused, lost, closed by the service or by disconnect()).
    // A connection lost while in a room is first tried again (onReconnecting); this comes
    // only when that failed or the room is gone.
    virtual void onDisconnected(const std::string& cause) {}
    // This client's connection dropped while in a room. The service comes back by itself
    // with backoff and keeps the room meanwhile (inRoom() stays true); calls sent meanwhile
    // go out once it is back.
    virtual void onReconnecting() {}
    // Back in the same room: the calls it missed follow, each once and in order.
    virtual void onReconnected() {}
    // Another member's connection dropped; it keeps its place (and its count) for a while,
    // then comes back (onPlayerBack) or leaves (onPlayerLeft).
    virtual void onPlayerAway(const RoomPlayer& player) {}
    virtual void onPlayerBack(const RoomPlayer& player) {}
};

class RoomService {
  public:
    virtual ~RoomService() = default;

    // The listener must outlive the service or be replaced (nullptr drops events).
    virtual void setListener(RoomListener* listener) = 0;

    // Delivers every event that has arrived, in order, on the calling thread.
    virtual void poll() = 0;

    // Operations return false, and send nothing, when the current state does not allow
    // them (e.g. joinRoom while not connected); otherwise the outcome arrives as an event.
    virtual bool connect(const RoomConnectSettings& settings) = 0;
    virtual void disconnect() = 0;
    // Takes effect for the rooms joined or created afterwards.
    virtual void setNickname(const std::string& nickname) = 0;
    virtual bool joinLobby() = 0;
    // Joins the oldest open room whose lobby properties equal every entry of `expected`
    // and, when expectedMaxPlayers > 0, whose maximum equals it.
    virtual bool joinRandomRoom(const RoomProperties& expected, int expectedMaxPlayers) = 0;
    // One step instead of joinRandomRoom + createRoom: joins the oldest open room matching
    // `expected` whose maximum equals options.maxPlayers, or creates a room with a generated
    // name and `options` when none matches. Two clients that search at the same moment
    // therefore meet instead of each creating a room. A failure arrives as
    // onJoinRandomFailed.
    virtual bool joinRandomOrCreateRoom(const RoomProperties& expected,
                                        const RoomOptions& options) = 0;
    virtual bool joinRoom(const std::string& name) = 0;
    // An empty name lets the service generate a unique one (read it back with roomName()).
    virtual bool createRoom(const std::string& name, const RoomOptions& options) = 0;
    // onConnectedToMaster follows once the client is out of the room.
    virtual bool leaveRoom() = 0;
    virtual bool sendCall(const std::string& name, const std::vector<std::string>& args) = 0;
    // Fault injection: ends the connection as a network loss would (no goodbye); a service
    // that resumes comes back by itself.
    virtual void dropConnection() {}

    virtual bool isConnected() const = 0;
    virtual bool inRoom() const = 0;
    virtual std::string nickname() const = 0;
    // The values below are empty / zero outside a room.
    virtual std::string roomName() const = 0;
    virtual int playerCount() const = 0;
    virtual int maxPlayers() const = 0;
    virtual std::vector<RoomPlayer> players() const = 0;  // in order of entering
    virtual int localActorNumber() const = 0;
    virtual RoomProperties roomProperties() const = 0;
};

}  // namespace engine

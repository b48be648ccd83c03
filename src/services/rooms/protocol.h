// The kuzo-rooms wire protocol: JSON text frames. A client frame is an object with "op";
// a server frame an object with "ev". parseClientFrame turns outside text into a checked
// request or a protocol error, and is the only place that looks at client bytes; the
// encoders build every frame the server sends. No I/O here (the fuzzer drives the parser).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace rooms {

using Properties = std::map<std::string, std::string>;

struct Limits {
    std::size_t maxFrameBytes = 32 * 1024;
    std::size_t maxVersionBytes = 32;
    std::size_t maxNicknameBytes = 32;
    std::size_t maxRoomNameBytes = 64;
    std::size_t maxProperties = 8;
    std::size_t maxPropertyKeyBytes = 32;
    std::size_t maxPropertyValueBytes = 64;
    int maxPlayersPerRoom = 16;
    std::size_t maxCallNameBytes = 64;
    std::size_t maxCallArgs = 16;
    std::size_t maxCallArgBytes = 1024;
};

// Outcome codes of the failure events (joinRandomFailed, joinFailed, createFailed).
namespace failure {
inline constexpr int noMatch = 1;
inline constexpr int roomNotFound = 2;
inline constexpr int roomFull = 3;
inline constexpr int nameTaken = 4;
inline constexpr int notAllowed = 6;
inline constexpr int seatGone = 7;       // resume: unknown token, or the grace period is over
inline constexpr int missedTooMuch = 8;  // resume: the room's log no longer holds the frames
}  // namespace failure

// Codes of the "error" frame: the request itself was wrong.
namespace protocolError {
inline constexpr int notJson = 100;
inline constexpr int badFrame = 101;  // not an object, a field missing or of the wrong type
inline constexpr int unknownOp = 102;
inline constexpr int frameTooLarge = 103;
inline constexpr int outOfBounds = 104;  // a text too long, too many entries, bad maximum
inline constexpr int notInRoom = 105;
inline constexpr int helloFirst = 106;  // the first frame must be hello, and only the first
inline constexpr int rateLimited = 107;
inline constexpr int shuttingDown = 108;
}  // namespace protocolError

struct HelloRequest {
    std::string version;
    std::string nickname;
};
struct JoinLobbyRequest {};
struct JoinRandomRequest {
    Properties expected;
    int maxPlayers = 0;  // 0: any maximum
    std::optional<std::string> nickname;
};
struct JoinRequest {
    std::string name;
    std::optional<std::string> nickname;
};
struct CreateRequest {
    std::string name;  // empty: the server generates a unique name
    int maxPlayers = 2;
    Properties properties;
    std::vector<std::string> lobbyProperties;
    std::optional<std::string> nickname;
};
// Joins the oldest open room matching `expected` with maximum maxPlayers, or creates one
// (generated name, these properties) when none matches, under one lock.
struct JoinRandomOrCreateRequest {
    Properties expected;
    int maxPlayers = 2;
    Properties properties;
    std::vector<std::string> lobbyProperties;
    std::optional<std::string> nickname;
};
struct LeaveRequest {};
struct CallRequest {
    std::string name;
    std::vector<std::string> args;
};
struct PingRequest {};
// Takes back the place a dropped connection left (see Lobby::resume): the token given with
// "joined", and the last room sequence number the client received (0: none).
struct ResumeRequest {
    std::string token;
    std::uint64_t seq = 0;
};

using Request =
    std::variant<HelloRequest, JoinLobbyRequest, JoinRandomRequest, JoinRequest, CreateRequest,
                 JoinRandomOrCreateRequest, LeaveRequest, CallRequest, PingRequest, ResumeRequest>;

struct ProtocolError {
    int code = protocolError::badFrame;
    std::string message;
    std::string op;  // the frame's "op" when it had a readable one, so a client can match
};

using ParseResult = std::variant<Request, ProtocolError>;

// Never throws; every text in a returned request is within the limits and free of
// control characters where another client will see it (names, nicknames, properties).
ParseResult parseClientFrame(std::string_view frame, const Limits& limits);

const char* opName(const Request& request);

struct PlayerEntry {
    int actor = 0;
    std::string nickname;
};

std::string encodeConnected();
std::string encodeJoinedLobby();
std::string encodeFailure(std::string_view event, int code, std::string_view message);
// What "joined" and "resumed" tell the member about its room; `seq` is the room's last
// sequence number so far, `away` the actors whose connection is down. A resumed member also
// learns `replayTo`, the seq of the last missed frame that follows (0: none follows): the
// room's last frames may be about the member itself and never reach it, so only this tells
// it when the replay is over.
struct RoomView {
    std::string_view room;
    int maxPlayers = 0;
    const Properties* properties = nullptr;
    int actor = 0;
    const std::vector<PlayerEntry>* players = nullptr;
    std::string_view resumeToken;
    std::uint64_t seq = 0;
    std::vector<int> away;
    std::uint64_t replayTo = 0;  // resumed only
};
std::string encodeJoined(const RoomView& view);
std::string encodeResumed(const RoomView& view);
// The room's own frames carry the room's sequence number.
std::string encodePlayerEntered(const PlayerEntry& player, std::uint64_t seq);
std::string encodePlayerLeft(const PlayerEntry& player, std::uint64_t seq);
std::string encodePlayerAway(const PlayerEntry& player, std::uint64_t seq);
std::string encodePlayerBack(const PlayerEntry& player, std::uint64_t seq);
std::string encodeLeft();
std::string encodeCall(std::string_view name, const std::vector<std::string>& args, int actor,
                       std::uint64_t seq);
std::string encodePong();
std::string encodeError(const ProtocolError& error);
std::string encodeShutdown(std::string_view message);

}  // namespace rooms

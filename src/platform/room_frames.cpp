/*
 * Translates between the JSON text frames of the room protocol and the program's own types:
 * incoming text becomes a RoomEvent, and each request becomes a string ready to send. Reading is
 * lenient by field and strict by frame: a missing or mistyped field falls back to an empty or zero
 * value, while text that is not a JSON object, or whose "ev" is unknown, gives no event. The
 * functions keep nothing between calls, so tracking sequence numbers and tokens is left to the
 * caller.
 */
#include "platform/room_frames.h"

#include <nlohmann/json.hpp>

namespace engine::room_frames {
namespace {

using nlohmann::json;

// A value of another type counts as missing: a "name" of 7 gives an empty string, where a bare
// get() would throw.
std::string textField(const json& frame, const char* key) {
    auto found = frame.find(key);
    return found != frame.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The range check comes before the cast, so the result fits an int: 2000000000 gives 0 instead of
// a cut-off number. A fraction such as 2.5 gives 0 as well.
int intField(const json& frame, const char* key) {
    auto found = frame.find(key);
    if (found == frame.end() || !found->is_number_integer()) return 0;
    auto value = found->get<long long>();
    return value < -1'000'000'000 || value > 1'000'000'000 ? 0 : static_cast<int>(value);
}

std::uint64_t numberField(const json& frame, const char* key) {
    auto found = frame.find(key);
    if (found == frame.end() || !found->is_number_unsigned()) return 0;
    return found->get<std::uint64_t>();
}

// Sequence numbers of room frames; 0 when missing or unreadable (such a frame is not
// counted, never dropped).
std::uint64_t seqField(const json& frame) {
    return numberField(frame, "seq");
}

// An entry that is not an object gives a default player instead of an error.
RoomPlayer playerOf(const json& entry) {
    if (!entry.is_object()) return {};
    return RoomPlayer{intField(entry, "actor"), textField(entry, "nickname")};
}

RoomEvent eventOf(RoomEvent::Kind kind) {
    RoomEvent event;
    event.kind = kind;
    return event;
}

RoomEvent failureOf(RoomEvent::Kind kind, const json& frame) {
    RoomEvent event = eventOf(kind);
    event.code = intField(frame, "code");
    event.text = textField(frame, "message");
    return event;
}

// Serves both "joined" and "resumed", which share their fields. The "actor" at the top of the
// frame is this client's own number; the members' numbers are inside "players".
RoomEvent joinedOf(const json& frame, RoomEvent::Kind kind) {
    RoomEvent event = eventOf(kind);
    event.seq = seqField(frame);
    event.resumeToken = textField(frame, "resumeToken");
    event.roomName = textField(frame, "room");
    event.maxPlayers = intField(frame, "maxPlayers");
    event.localActor = intField(frame, "actor");
    auto players = frame.find("players");
    if (players != frame.end() && players->is_array()) {
        for (const json& entry : *players) event.players.push_back(playerOf(entry));
    }
    auto properties = frame.find("properties");
    if (properties != frame.end() && properties->is_object()) {
        for (const auto& [key, value] : properties->items()) {
            // A property that is not a string is left out: {"map":"a","size":3} keeps only "map".
            if (value.is_string()) event.properties[key] = value.get<std::string>();
        }
    }
    return event;
}

// The sender's number goes into player.actorNumber, where dispatch() picks it up for onCall().
RoomEvent callOf(const json& frame) {
    RoomEvent event = eventOf(RoomEvent::Kind::call);
    event.text = textField(frame, "name");
    event.player.actorNumber = intField(frame, "actor");
    event.seq = seqField(frame);
    auto args = frame.find("args");
    // Arguments are told apart by position, so one that is not a string becomes an empty string
    // instead of being skipped: ["a",5,"b"] gives "a", "", "b".
    if (args != frame.end() && args->is_array()) {
        for (const json& arg : *args)
            event.args.push_back(arg.is_string() ? arg.get<std::string>() : "");
    }
    return event;
}

// The game knows why a join failed by the codes of the failure events; a request the
// service refused outright is told in those terms. Codes from 106 on (hello first, too many
// frames, shutting down) are about the connection's state, the others about the request.
RoomEvent refusalOf(RoomEvent::Kind kind, const json& frame) {
    RoomEvent event = failureOf(kind, frame);
    // 106 becomes notAllowed and 105 badRequest; a frame without a readable code has 0 and so
    // becomes badRequest too. The server's message is kept as it came.
    event.code = event.code >= 106 ? roomError::notAllowed : roomError::badRequest;
    return event;
}

// An error frame that answers a join or create settles that request as its failure.
std::optional<RoomEvent> eventOfError(const json& frame) {
    // "op" names the request that was refused. Both random joins report joinRandomFailed, even the
    // one that may create a room.
    std::string op = textField(frame, "op");
    if (op == "joinRandom" || op == "joinRandomOrCreate") {
        return refusalOf(RoomEvent::Kind::joinRandomFailed, frame);
    }
    if (op == "join") return refusalOf(RoomEvent::Kind::joinRoomFailed, frame);
    if (op == "create") return refusalOf(RoomEvent::Kind::createRoomFailed, frame);
    // An error about any other operation, such as a call, gives no event, so it does not clear the
    // pending mark of a request.
    return std::nullopt;
}

std::optional<RoomEvent> eventOfFrameJson(std::string_view text) {
    // The false turns exceptions off: malformed text comes back as a discarded value, tested on
    // the next line together with valid JSON that is not an object, such as a bare number.
    json frame = json::parse(text, nullptr, false);
    if (frame.is_discarded() || !frame.is_object()) return std::nullopt;
    std::string ev = textField(frame, "ev");
    using Kind = RoomEvent::Kind;
    if (ev == "connected") return eventOf(Kind::connectedToMaster);
    // Leaving a room puts the client back on the master server, hence the same kind as for
    // "connected". The text "left" lets a reader of the event tell the two apart.
    if (ev == "left") {
        RoomEvent event = eventOf(Kind::connectedToMaster);
        event.text = "left";
        return event;
    }
    if (ev == "joinedLobby") return eventOf(Kind::joinedLobby);
    if (ev == "joinRandomFailed") return failureOf(Kind::joinRandomFailed, frame);
    if (ev == "joinFailed") return failureOf(Kind::joinRoomFailed, frame);
    if (ev == "createFailed") return failureOf(Kind::createRoomFailed, frame);
    if (ev == "joined") return joinedOf(frame, Kind::joinedRoom);
    if (ev == "resumed") {
        // The test is for presence, not for a nonzero value, because an explicit 0 means that no
        // replay follows. With "seq" 42, a missing "replayTo" gives 42, while "replayTo" 0 stays
        // 0.
        RoomEvent event = joinedOf(frame, Kind::resumed);
        // A server that does not say where its replay ends replays up to its last seq.
        event.replayTo = frame.contains("replayTo") ? numberField(frame, "replayTo") : event.seq;
        return event;
    }
    if (ev == "resumeFailed") return failureOf(Kind::resumeFailed, frame);
    if (ev == "call") return callOf(frame);
    // These four frames have one shape, with "actor" and "nickname" at the top level, which is why
    // playerOf() is given the whole frame below.
    static const std::pair<const char*, Kind> playerEvents[] = {
        {"playerEntered", Kind::playerEntered},
        {"playerLeft", Kind::playerLeft},
        {"playerAway", Kind::playerAway},
        {"playerBack", Kind::playerBack}};
    for (const auto& [name, kind] : playerEvents) {
        if (ev != name) continue;
        RoomEvent event = eventOf(kind);
        event.player = playerOf(frame);
        event.seq = seqField(frame);
        return event;
    }
    if (ev == "error") return eventOfError(frame);
    return std::nullopt;
}

// The text frame a request travels in; text that is not UTF-8 is replaced, never thrown on.
std::string frameText(const json& frame) {
    // The -1 keeps the frame on one line without extra spaces. The library's default error handler
    // would throw on a stray byte such as 0xFF, which the name checks let through.
    return frame.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

// A shutdown frame gives no event here, so a caller has to ask isShutdownFrame() about it
// separately.
std::optional<RoomEvent> eventOfFrame(std::string_view text) {
    return eventOfFrameJson(text);
}

bool isShutdownFrame(std::string_view text) {
    // Most frames are not: look for the word before parsing.
    if (text.find("\"shutdown\"") == std::string_view::npos) return false;
    // The word alone proves nothing: a call with the argument "shutdown" contains it as well. Only
    // the parsed "ev" field decides.
    json frame = json::parse(text, nullptr, false);
    return !frame.is_discarded() && frame.is_object() && textField(frame, "ev") == "shutdown";
}

std::string helloFrame(const std::string& version, const std::string& nickname) {
    // Each inner pair starts with a string, which makes the library build an object from the outer
    // list instead of an array.
    return frameText(json{{"op", "hello"}, {"version", version}, {"nickname", nickname}});
}

// Requests without parameters are fixed text; nothing in them needs escaping, so they skip the
// JSON library.
std::string joinLobbyFrame() {
    return R"({"op":"joinLobby"})";
}

std::string joinRandomFrame(const RoomProperties& expected, int maxPlayers,
                            const std::string& nickname) {
    return frameText(json{{"op", "joinRandom"},
                          {"expected", expected},
                          {"maxPlayers", maxPlayers},
                          {"nickname", nickname}});
}

// Carries both the properties to look for and the options of a room to create, so one request
// covers both outcomes. The single "maxPlayers" comes from the options.
std::string joinRandomOrCreateFrame(const RoomProperties& expected, const RoomOptions& options,
                                    const std::string& nickname) {
    return frameText(json{{"op", "joinRandomOrCreate"},
                          {"expected", expected},
                          {"maxPlayers", options.maxPlayers},
                          {"properties", options.customProperties},
                          {"lobbyProperties", options.lobbyProperties},
                          {"nickname", nickname}});
}

std::string joinFrame(const std::string& name, const std::string& nickname) {
    return frameText(json{{"op", "join"}, {"name", name}, {"nickname", nickname}});
}

// "properties" becomes an object of keys and values, while "lobbyProperties" becomes an array of
// keys only.
std::string createFrame(const std::string& name, const RoomOptions& options,
                        const std::string& nickname) {
    return frameText(json{{"op", "create"},
                          {"name", name},
                          {"maxPlayers", options.maxPlayers},
                          {"properties", options.customProperties},
                          {"lobbyProperties", options.lobbyProperties},
                          {"nickname", nickname}});
}

std::string leaveFrame() {
    return R"({"op":"leave"})";
}

// "args" is an array even when there are no arguments, the form that callOf() expects in the other
// direction.
std::string callFrame(const std::string& name, const std::vector<std::string>& args) {
    return frameText(json{{"op", "call"}, {"name", name}, {"args", args}});
}

// The token is the resumeToken of an earlier joined or resumed event. The sequence number is
// written in its full 64 bits, not through the narrower range of intField().
std::string resumeFrame(const std::string& token, std::uint64_t seq) {
    return frameText(json{{"op", "resume"}, {"token", token}, {"seq", seq}});
}

std::string pingFrame() {
    return R"({"op":"ping"})";
}

}  // namespace engine::room_frames

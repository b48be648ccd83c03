// Server frames, built as JSON documents; the call event has its own writer (compact_call.cpp).
#include <nlohmann/json.hpp>

#include "services/rooms/protocol.h"

namespace rooms {

namespace {

using nlohmann::json;

// An indent of -1 puts the frame on one line. The false keeps non-ASCII text as UTF-8, so "é"
// leaves as two bytes and not as an escape.
std::string frameText(const json& frame) {
    // Every text came through the parser (valid UTF-8) or from the server itself; replace
    // rather than throw should anything else ever slip in.
    return frame.dump(-1, ' ', false, json::error_handler_t::replace);
}

json playerJson(const PlayerEntry& player) {
    return json{{"actor", player.actor}, {"nickname", player.nickname}};
}

}  // namespace

std::string encodeConnected() {
    return R"({"ev":"connected"})";
}
std::string encodeJoinedLobby() {
    return R"({"ev":"joinedLobby"})";
}
std::string encodeLeft() {
    return R"({"ev":"left"})";
}
std::string encodePong() {
    return R"({"ev":"pong"})";
}

std::string encodeFailure(std::string_view event, int code, std::string_view message) {
    return frameText(json{{"ev", event}, {"code", code}, {"message", message}});
}

namespace {

// The players and properties pointers default to null in RoomView but are followed unchecked, so
// the caller must set both. The texts are copied into the document, so the view need only live
// during the call.
json roomViewJson(const char* event, const RoomView& view) {
    // Starting from an explicit array makes an empty room encode as [] and not as null.
    json list = json::array();
    for (const PlayerEntry& player : *view.players) list.push_back(playerJson(player));
    return json{{"ev", event},
                {"room", view.room},
                {"maxPlayers", view.maxPlayers},
                {"properties", *view.properties},
                {"actor", view.actor},
                {"players", std::move(list)},
                {"resumeToken", view.resumeToken},
                {"seq", view.seq},
                {"away", view.away}};
}

// The library's objects sort their keys, so the order of assignment does not show: actor 3 named
// Ann with seq 12 gives {"actor":3,"ev":"playerLeft","nickname":"Ann","seq":12}.
std::string playerFrame(const char* event, const PlayerEntry& player, std::uint64_t seq) {
    json frame = playerJson(player);
    frame["ev"] = event;
    frame["seq"] = seq;
    return frameText(frame);
}

}  // namespace

std::string encodeJoined(const RoomView& view) {
    return frameText(roomViewJson("joined", view));
}
std::string encodeResumed(const RoomView& view) {
    json frame = roomViewJson("resumed", view);
    // Added only here, so a "joined" frame has no replayTo field at all, even though RoomView
    // holds one.
    frame["replayTo"] = view.replayTo;
    return frameText(frame);
}

std::string encodePlayerEntered(const PlayerEntry& player, std::uint64_t seq) {
    return playerFrame("playerEntered", player, seq);
}
std::string encodePlayerLeft(const PlayerEntry& player, std::uint64_t seq) {
    return playerFrame("playerLeft", player, seq);
}
std::string encodePlayerAway(const PlayerEntry& player, std::uint64_t seq) {
    return playerFrame("playerAway", player, seq);
}
std::string encodePlayerBack(const PlayerEntry& player, std::uint64_t seq) {
    return playerFrame("playerBack", player, seq);
}

std::string encodeError(const ProtocolError& error) {
    json frame{{"ev", "error"}, {"code", error.code}, {"message", error.message}};
    // Left out when empty, as for a frame that was not JSON, so a client sees either a real op or
    // no field.
    if (!error.op.empty()) frame["op"] = error.op;
    return frameText(frame);
}

std::string encodeShutdown(std::string_view message) {
    return frameText(json{{"ev", "shutdown"}, {"message", message}});
}

}  // namespace rooms

// Server frames, built as JSON documents; the call event has its own writer (compact_call.cpp).
#include <nlohmann/json.hpp>

#include "services/rooms/protocol.h"

namespace rooms {

namespace {

using nlohmann::json;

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

std::string encodeJoined(std::string_view room, int maxPlayers, const Properties& properties,
                         int actor, const std::vector<PlayerEntry>& players) {
    json list = json::array();
    for (const PlayerEntry& player : players) list.push_back(playerJson(player));
    return frameText(json{{"ev", "joined"},
                          {"room", room},
                          {"maxPlayers", maxPlayers},
                          {"properties", properties},
                          {"actor", actor},
                          {"players", std::move(list)}});
}

std::string encodePlayerEntered(const PlayerEntry& player) {
    json frame = playerJson(player);
    frame["ev"] = "playerEntered";
    return frameText(frame);
}

std::string encodePlayerLeft(const PlayerEntry& player) {
    json frame = playerJson(player);
    frame["ev"] = "playerLeft";
    return frameText(frame);
}

std::string encodeError(const ProtocolError& error) {
    json frame{{"ev", "error"}, {"code", error.code}, {"message", error.message}};
    if (!error.op.empty()) frame["op"] = error.op;
    return frameText(frame);
}

std::string encodeShutdown(std::string_view message) {
    return frameText(json{{"ev", "shutdown"}, {"message", message}});
}

}  // namespace rooms

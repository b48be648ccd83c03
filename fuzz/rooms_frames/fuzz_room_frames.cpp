// libFuzzer target for the kuzo-rooms frame parser: any bytes must give a request or an
// error, never a crash, and an accepted request must hold only values within the limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "services/rooms/protocol.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

bool plain(const std::string& text, std::size_t maxBytes) {
    if (text.size() > maxBytes) return false;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return false;
    }
    return true;
}

void checkProperties(const rooms::Properties& properties, const rooms::Limits& limits) {
    require(properties.size() <= limits.maxProperties);
    for (const auto& [key, value] : properties) {
        require(!key.empty() && plain(key, limits.maxPropertyKeyBytes));
        require(plain(value, limits.maxPropertyValueBytes));
    }
}

void checkRequest(const rooms::Request& request, const rooms::Limits& limits) {
    if (auto* hello = std::get_if<rooms::HelloRequest>(&request)) {
        require(!hello->version.empty() && plain(hello->version, limits.maxVersionBytes));
        require(plain(hello->nickname, limits.maxNicknameBytes));
    } else if (auto* join = std::get_if<rooms::JoinRequest>(&request)) {
        require(!join->name.empty() && plain(join->name, limits.maxRoomNameBytes));
    } else if (auto* random = std::get_if<rooms::JoinRandomRequest>(&request)) {
        checkProperties(random->expected, limits);
        require(random->maxPlayers >= 0 && random->maxPlayers <= limits.maxPlayersPerRoom);
    } else if (auto* create = std::get_if<rooms::CreateRequest>(&request)) {
        require(plain(create->name, limits.maxRoomNameBytes));
        require(create->maxPlayers >= 1 && create->maxPlayers <= limits.maxPlayersPerRoom);
        checkProperties(create->properties, limits);
        require(create->lobbyProperties.size() <= limits.maxProperties);
    } else if (auto* call = std::get_if<rooms::CallRequest>(&request)) {
        require(!call->name.empty() && plain(call->name, limits.maxCallNameBytes));
        require(call->args.size() <= limits.maxCallArgs);
        for (const auto& arg : call->args) require(arg.size() <= limits.maxCallArgBytes);
        // The hand-written call frame must decode to exactly what was sent.
        auto frame =
            nlohmann::json::parse(rooms::encodeCall(call->name, call->args, 7, 1), nullptr, false);
        require(!frame.is_discarded() && frame["name"] == call->name && frame["actor"] == 7);
        require(frame["args"].get<std::vector<std::string>>() == call->args);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const rooms::Limits limits;
    std::string_view frame(reinterpret_cast<const char*>(data), size);
    rooms::ParseResult result = rooms::parseClientFrame(frame, limits);
    if (auto* request = std::get_if<rooms::Request>(&result)) {
        checkRequest(*request, limits);
    } else {
        require(!rooms::encodeError(std::get<rooms::ProtocolError>(result)).empty());
    }
    return 0;
}

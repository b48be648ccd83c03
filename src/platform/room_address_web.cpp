// The room service's address read by the browser's own URL parser.
#include <emscripten.h>

#include <cstdlib>

#include "common/text.h"
#include "platform/room_address.h"

// "secure host port target" as one text, or "" when the address is not a ws:// or wss://
// address without user information. The caller frees the text.
// clang-format off
EM_JS(char*, kuzo_js_parse_ws_url, (const char* text), {
    var answer = "";
    try {
        var url = new URL(UTF8ToString(text));
        var secure = url.protocol === "wss:";
        if ((secure || url.protocol === "ws:") && url.username === "" && url.password === "" && url.hostname !== "") {
            var host = url.hostname;
            if (host.charAt(0) === "[") host = host.slice(1, -1);
            answer = (secure ? "1" : "0") + " " + host + " " + url.port + " " +
                     (url.pathname || "/") + url.search;
        }
    } catch (e) {
    }
    return stringToNewUTF8(answer);
});
// clang-format on

namespace engine {

std::optional<WsRoomAddress> parseRoomAddress(const std::string& text) {
    // A bare "HOST" or "HOST:PORT" is a plain address.
    const std::string uri = text.find("://") == std::string::npos ? "ws://" + text : text;
    char* raw = kuzo_js_parse_ws_url(uri.c_str());
    std::string parsed = raw ? raw : "";
    std::free(raw);
    std::vector<std::string> parts;
    for (size_t start = 0; parts.size() < 3;) {
        size_t space = parsed.find(' ', start);
        if (space == std::string::npos) return std::nullopt;
        parts.push_back(parsed.substr(start, space - start));
        start = space + 1;
        if (parts.size() == 3) parts.push_back(parsed.substr(start));
    }
    WsRoomAddress address;
    address.secure = parts[0] == "1";
    address.host = parts[1];
    // The URL parser leaves out a scheme's default port (80, 443); the room service's
    // default is its own.
    if (!parts[2].empty()) {
        auto port = common::parseInteger(parts[2]);
        if (!port || *port < 1 || *port > 65535) return std::nullopt;
        address.port = static_cast<unsigned short>(*port);
    }
    address.path = parts[3].empty() ? "/" : parts[3];
    return address;
}

}  // namespace engine

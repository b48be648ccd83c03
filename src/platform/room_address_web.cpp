// The room service's address read by the browser's own URL parser. The parser leaves out a
// port that is its scheme's default (80 for ws://, 443 for wss://) and spells the host in
// lower case, so the port and the host's spelling are read from the address as written.
#include <emscripten.h>

#include <cstdlib>
#include <string_view>

#include "common/text.h"
#include "platform/room_address.h"

// "secure host target" as one text, or "" when the address is not a ws:// or wss://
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
            answer = (secure ? "1" : "0") + " " + host + " " + (url.pathname || "/") + url.search;
        }
    } catch (e) {
    }
    return stringToNewUTF8(answer);
});
// clang-format on

namespace engine {
namespace {

// The host and the port as the address writes them; `hasPort` when a ":" follows the host,
// even with nothing after it.
struct WrittenAuthority {
    std::string_view host;
    bool hasPort = false;
    std::string_view port;
};

// `uri` has a scheme; its authority runs from "://" to the path, query or fragment.
WrittenAuthority writtenAuthority(std::string_view uri) {
    std::string_view authority = uri.substr(uri.find("://") + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    authority = authority.substr(authority.rfind('@') + 1);  // npos + 1 == 0
    // An IPv6 literal keeps its colons inside the brackets.
    size_t hostEnd = authority.starts_with('[') ? authority.find(']') : authority.rfind(':');
    WrittenAuthority written;
    if (authority.starts_with('[')) {
        if (hostEnd == std::string_view::npos) return {authority};
        written.host = authority.substr(1, hostEnd - 1);
        hostEnd = authority.find(':', hostEnd);
    } else {
        written.host = authority.substr(0, hostEnd);
    }
    if (hostEnd != std::string_view::npos) {
        written.hasPort = true;
        written.port = authority.substr(hostEnd + 1);
    }
    return written;
}

bool sameIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

std::optional<WsRoomAddress> parseRoomAddress(const std::string& text) {
    // A bare "HOST" or "HOST:PORT" is a plain address.
    const std::string uri = text.find("://") == std::string::npos ? "ws://" + text : text;
    char* raw = kuzo_js_parse_ws_url(uri.c_str());
    std::string parsed = raw ? raw : "";
    std::free(raw);
    size_t hostStart = parsed.find(' ');
    size_t targetStart =
        hostStart == std::string::npos ? hostStart : parsed.find(' ', hostStart + 1);
    if (targetStart == std::string::npos) return std::nullopt;
    WsRoomAddress address;
    address.secure = parsed.compare(0, hostStart, "1") == 0;
    const std::string canonicalHost = parsed.substr(hostStart + 1, targetStart - hostStart - 1);
    const WrittenAuthority written = writtenAuthority(uri);
    // The spelling written, unless the parser read it as another name (an IDN, "127.1").
    address.host = sameIgnoringAsciiCase(written.host, canonicalHost) ? std::string(written.host)
                                                                      : canonicalHost;
    // Only a port written out counts, the scheme's default included; the room service's
    // own default stands for none.
    if (written.hasPort) {
        auto port = common::parseInteger(written.port);
        if (!port || *port < 1 || *port > 65535) return std::nullopt;
        address.port = static_cast<unsigned short>(*port);
    }
    const std::string target = parsed.substr(targetStart + 1);
    address.path = target.empty() ? "/" : target;
    return address;
}

}  // namespace engine

#include "platform/room_address.h"

#include <boost/url/parse.hpp>

#include "common/text.h"

namespace engine {

std::optional<WsRoomAddress> parseRoomAddress(const std::string& text) {
    // A bare "HOST" or "HOST:PORT" is a plain address.
    const std::string uri = text.find("://") == std::string::npos ? "ws://" + text : text;
    auto parsed = boost::urls::parse_uri(uri);
    if (!parsed) return std::nullopt;
    const boost::urls::url_view& url = *parsed;
    WsRoomAddress address;
    if (url.scheme_id() == boost::urls::scheme::wss)
        address.secure = true;
    else if (url.scheme_id() != boost::urls::scheme::ws)
        return std::nullopt;
    // A room service takes no user name or password in its address.
    if (url.has_userinfo()) return std::nullopt;
    address.host = url.host_address();  // an IPv6 literal without its brackets
    if (address.host.empty()) return std::nullopt;
    if (url.has_port()) {
        auto port = common::parseInteger(url.port());
        if (!port || *port < 1 || *port > 65535) return std::nullopt;
        address.port = static_cast<unsigned short>(*port);
    }
    // After an authority the path is empty or starts with "/"; "host:12ab" is no port.
    if (!url.encoded_path().empty() && !url.encoded_path().starts_with('/')) return std::nullopt;
    std::string target(url.encoded_target());
    if (!target.empty()) address.path = std::move(target);
    return address;
}

}  // namespace engine

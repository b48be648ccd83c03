// Where the room service is: the address a setting or a command line names, read once.
#pragma once

#include <optional>
#include <string>

namespace engine {

struct WsRoomAddress {
    std::string host = "127.0.0.1";
    unsigned short port = 8470;
    std::string path = "/";
    // wss://: TLS, and the server's certificate must be valid for `host`.
    bool secure = false;
};

// Reads "ws://HOST:PORT/PATH", "wss://HOST:PORT/PATH", "HOST:PORT" or "HOST" (plain; the
// port is 8470 when left out, for ws:// and wss:// alike); nullopt when unreadable.
std::optional<WsRoomAddress> parseRoomAddress(const std::string& text);

}  // namespace engine

// A client that writes exact WebSocket bytes and reads the server's frames itself: for the
// tests that need what no WebSocket library sends (broken frames, a close whose TCP side
// then stays open).
#pragma once

#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio.hpp>
#include <optional>
#include <string>

#include "services/rooms/ws_frames.h"

namespace roomtest {

namespace wire {
namespace net = boost::asio;
using tcp = net::ip::tcp;
using rooms::ws::Opcode;
}  // namespace wire

// A client that writes exact bytes and reads the server's frames itself.
class WireClient {
  public:
    explicit WireClient(unsigned short port) : socket_(ioc_) {
        socket_.connect(wire::tcp::endpoint(wire::net::ip::make_address("127.0.0.1"), port));
        timeval limit{3, 0};
        setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }

    static std::string upgrade(const std::string& version = "13",
                               const std::string& key = "dGhlIHNhbXBsZSBub25jZQ==") {
        return "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: " +
               key + "\r\nSec-WebSocket-Version: " + version + "\r\n\r\n";
    }

    // A masked client frame; `first` is the whole first byte (FIN, reserved bits, opcode).
    static std::string frame(unsigned first, const std::string& payload, bool masked = true) {
        std::string out(1, char(first));
        std::size_t size = payload.size();
        unsigned maskBit = masked ? 0x80 : 0;
        if (size < 126) {
            out += char(maskBit | size);
        } else {
            out += char(maskBit | 126);
            out += char(size >> 8);
            out += char(size & 0xFF);
        }
        const char key[4] = {0x11, 0x22, 0x33, 0x44};
        if (masked) out.append(key, 4);
        for (std::size_t i = 0; i < size; ++i) {
            out += masked ? char(payload[i] ^ key[i % 4]) : payload[i];
        }
        return out;
    }
    static std::string text(const std::string& payload) { return frame(0x81, payload); }

    void write(const std::string& bytes) { wire::net::write(socket_, wire::net::buffer(bytes)); }

    // The HTTP head of the server's answer to the upgrade.
    std::string readHead() {
        while (pending_.find("\r\n\r\n") == std::string::npos) {
            if (!fill()) break;
        }
        std::size_t end = pending_.find("\r\n\r\n");
        if (end == std::string::npos) return pending_;
        std::string head = pending_.substr(0, end + 4);
        pending_.erase(0, end + 4);
        return head;
    }

    struct ServerFrame {
        wire::Opcode opcode = wire::Opcode::text;
        std::string payload;
    };
    // The next whole server frame, or nullopt when the connection ends or stays silent.
    std::optional<ServerFrame> readFrame() {
        for (;;) {
            if (pending_.size() >= 2) {
                std::size_t length = std::uint8_t(pending_[1]) & 0x7F, header = 2;
                if (length == 126 && pending_.size() >= 4) {
                    length = (std::uint8_t(pending_[2]) << 8) | std::uint8_t(pending_[3]);
                    header = 4;
                }
                if (length < 126 || header == 4) {
                    if (pending_.size() >= header + length) {
                        ServerFrame out{wire::Opcode(pending_[0] & 0x0F),
                                        pending_.substr(header, length)};
                        pending_.erase(0, header + length);
                        return out;
                    }
                }
            }
            if (!fill()) return std::nullopt;
        }
    }

    // The code of the close frame the server sends next (skipping other frames), or 0.
    int closeCode() {
        while (auto next = readFrame()) {
            if (next->opcode != wire::Opcode::close) continue;
            if (next->payload.size() < 2) return 0;
            return (std::uint8_t(next->payload[0]) << 8) | std::uint8_t(next->payload[1]);
        }
        return 0;
    }

    // True when the server ends the TCP connection (after any frames still coming).
    bool endedByServer() {
        while (fill()) pending_.clear();
        return ended_;
    }

  private:
    bool fill() {
        char chunk[4096];
        boost::system::error_code ec;
        std::size_t got = socket_.read_some(wire::net::buffer(chunk), ec);
        if (ec) {
            ended_ = ec == wire::net::error::eof || ec == wire::net::error::connection_reset;
            return false;
        }
        pending_.append(chunk, got);
        return true;
    }

    wire::net::io_context ioc_;
    wire::tcp::socket socket_;
    std::string pending_;
    bool ended_ = false;
};

}  // namespace roomtest

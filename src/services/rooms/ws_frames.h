// WebSocket framing, server side, without I/O: the handshake's accept key, a reader that
// turns received bytes into messages and control frames, and the headers of the frames the
// server sends. Plain connections run on it directly, so that a call costs one read and
// one write per member and a connection can move between threads (the library stream it
// replaces cannot be rebuilt on another socket mid-connection). The fuzzer drives the
// reader; every byte it sees comes from outside.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rooms::ws {

enum class Opcode : std::uint8_t {
    continuation = 0,
    text = 1,
    binary = 2,
    close = 8,
    ping = 9,
    pong = 10,
};

// Close codes the server sends.
namespace closeCode {
inline constexpr std::uint16_t normal = 1000;
inline constexpr std::uint16_t goingAway = 1001;
inline constexpr std::uint16_t protocolError = 1002;
inline constexpr std::uint16_t noStatus = 1005;  // received only: a close without a code
inline constexpr std::uint16_t invalidPayload = 1007;
inline constexpr std::uint16_t policy = 1008;
inline constexpr std::uint16_t tooBig = 1009;
}  // namespace closeCode

// The Sec-WebSocket-Accept value for a client's Sec-WebSocket-Key.
std::string acceptKey(std::string_view clientKey);

// A key is the base64 text of 16 bytes: 24 characters ending in "==".
bool validClientKey(std::string_view key);

bool validUtf8(std::string_view text);

// One thing the reader found: a whole data message (fragments joined) or a control frame.
struct Received {
    Opcode opcode = Opcode::text;  // text, binary, close, ping or pong
    std::string_view payload;      // valid until the reader's next call
    std::uint16_t closeCode = 0;   // for close: the code sent, or noStatus
};

class FrameReader {
  public:
    enum class Status { received, needMore, failed };

    explicit FrameReader(std::size_t maxMessageBytes) : maxMessageBytes_(maxMessageBytes) {}

    // Room for the next read from the socket; never empty while the reader has not failed.
    std::span<char> space();
    void commit(std::size_t bytes);
    // Bytes that arrived with the handshake request, ahead of the first read.
    void prime(std::string_view bytes);

    // The next message or control frame, if whole. After `failed`, failure() is the close
    // code to send and the connection is over.
    Status next(Received& out);
    std::uint16_t failure() const { return failure_; }

    // Releases the read buffer once nothing is buffered in it, and one grown for a large
    // fragmented message once that has been read: a connection waits far longer than it
    // reads, and a buffer kept by every waiting connection was a third of a server's memory.
    void shrinkIfIdle();

  private:
    Status fail(std::uint16_t code);
    std::size_t buffered() const { return end_ - begin_; }

    std::size_t maxMessageBytes_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;  // first unread byte
    std::size_t end_ = 0;    // one past the last received byte
    std::string fragments_;  // a message arriving in several frames
    Opcode fragmentOpcode_ = Opcode::text;
    bool inFragments_ = false;
    std::uint16_t failure_ = 0;
};

// Header of an unmasked, final server frame; returns its length (2, 4 or 10 bytes).
std::size_t encodeHeader(Opcode opcode, std::size_t payloadBytes, std::array<char, 10>& out);

// A whole close frame with this code and a short reason.
std::string encodeCloseFrame(std::uint16_t code, std::string_view reason);
// A whole control frame (pong, ping) with a payload of at most 125 bytes.
std::string encodeControlFrame(Opcode opcode, std::string_view payload);

}  // namespace rooms::ws

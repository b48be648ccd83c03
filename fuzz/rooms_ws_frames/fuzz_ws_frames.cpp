// libFuzzer target for the room server's WebSocket frame reader. The input is
//   [n][n chunk sizes][stream bytes...]
// and the stream reaches the reader in reads of those sizes (each size byte + 1, cycled;
// n = 0: one read; the top bit of the first byte: the first read arrives through prime()).
// After every read next() runs until it wants more or has failed. Whatever the bytes, the
// reader must not crash, must hand out only bounded, well-formed messages, must find the
// same things as a reader given the whole stream at once, and must not grow its buffer
// past one message. Pings also drive the encoders for the replies.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "services/rooms/ws_frames.h"

namespace {

using rooms::ws::FrameReader;
using rooms::ws::Opcode;

constexpr std::size_t maxMessage = 4096;
// One whole message plus its header, and the read room offered on top of it.
constexpr std::size_t maxRoom = maxMessage + 14 + 2 * 2048;

void require(bool condition) {
    if (!condition) std::abort();
}

struct Found {
    Opcode opcode;
    std::string payload;
    std::uint16_t closeCode;
    bool operator==(const Found&) const = default;
};

struct Outcome {
    std::vector<Found> found;
    std::uint16_t failure = 0;
    bool operator==(const Outcome&) const = default;
};

// The server answers a ping with its payload, and may send any text as a close reason:
// the pong must carry the bytes unchanged, and a reason cut to fit must stay UTF-8.
void checkReplies(std::string_view pingPayload) {
    std::string pong = rooms::ws::encodeControlFrame(Opcode::pong, pingPayload);
    require(pong.size() == 2 + pingPayload.size() && pong.substr(2) == pingPayload);
    if (!rooms::ws::validUtf8(pingPayload)) return;
    std::string close = rooms::ws::encodeCloseFrame(rooms::ws::closeCode::normal, pingPayload);
    std::string_view reason = std::string_view(close).substr(4);
    require(close.size() <= 127 && pingPayload.starts_with(reason));
    require(rooms::ws::validUtf8(reason));
}

void checkReceived(const rooms::ws::Received& received) {
    // Touch every byte, so that a view into freed or unread memory shows up under ASan.
    volatile unsigned char sink = 0;
    for (char c : received.payload) sink = sink ^ static_cast<unsigned char>(c);
    (void)sink;
    switch (received.opcode) {
        case Opcode::text:
            require(rooms::ws::validUtf8(received.payload));
            [[fallthrough]];
        case Opcode::binary:
            require(received.payload.size() <= maxMessage);
            break;
        case Opcode::close:
            require(received.payload.size() <= 123);
            require(rooms::ws::validUtf8(received.payload));
            require(received.closeCode != 0);
            break;
        case Opcode::ping:
            checkReplies(received.payload);
            [[fallthrough]];
        case Opcode::pong:
            require(received.payload.size() <= 125);
            break;
        default:
            require(false);
    }
}

void drain(FrameReader& reader, Outcome& outcome) {
    rooms::ws::Received received;
    for (;;) {
        FrameReader::Status status = reader.next(received);
        if (status == FrameReader::Status::needMore) return;
        if (status == FrameReader::Status::failed) {
            std::uint16_t code = reader.failure();
            require(code == rooms::ws::closeCode::protocolError ||
                    code == rooms::ws::closeCode::invalidPayload ||
                    code == rooms::ws::closeCode::tooBig);
            require(reader.next(received) == FrameReader::Status::failed);
            require(reader.failure() == code);
            outcome.failure = code;
            return;
        }
        checkReceived(received);
        outcome.found.push_back(
            {received.opcode, std::string(received.payload), received.closeCode});
    }
}

Outcome readInChunks(std::string_view stream, std::string_view sizes, bool primeFirst) {
    FrameReader reader(maxMessage);
    Outcome outcome;
    std::size_t read = 0;
    while (!stream.empty() && outcome.failure == 0) {
        std::size_t wanted =
            sizes.empty() ? stream.size()
                          : std::size_t(static_cast<unsigned char>(sizes[read % sizes.size()])) + 1;
        if (read == 0 && primeFirst) {
            std::string_view first = stream.substr(0, wanted);
            reader.prime(first);
            stream.remove_prefix(first.size());
        } else {
            std::span<char> room = reader.space();
            require(!room.empty() && room.size() <= maxRoom);
            std::size_t taken = std::min({wanted, room.size(), stream.size()});
            std::memcpy(room.data(), stream.data(), taken);
            reader.commit(taken);
            stream.remove_prefix(taken);
        }
        ++read;
        drain(reader, outcome);
        if (read % 3 == 0) reader.shrinkIfIdle();
    }
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    bool primeFirst = (data[0] & 0x80) != 0;
    std::size_t sizeCount = std::min<std::size_t>(data[0] & 0x0F, size - 1);
    std::string_view sizes = input.substr(1, sizeCount);
    std::string_view stream = input.substr(1 + sizeCount);

    Outcome chunked = readInChunks(stream, sizes, primeFirst);
    // The same stream handed over in one piece must give exactly the same result.
    FrameReader reference(maxMessage);
    reference.prime(stream);
    Outcome whole;
    drain(reference, whole);
    require(chunked == whole);
    return 0;
}

// WebSocket framing without a socket: the handshake key, UTF-8 checks, the frame reader fed
// the way a socket feeds it (whole, byte by byte, in odd chunks, primed), its refusals with
// the close code each one sends, the server's frame encoders and the reader's memory bounds.
#include "services/rooms/ws_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <ostream>
#include <random>

namespace {

using rooms::ws::FrameReader;
using rooms::ws::Opcode;
using rooms::ws::Received;
namespace closeCode = rooms::ws::closeCode;

constexpr std::size_t kMaxMessage = 70000;  // above 65535, so the 64-bit length form fits

// ---- building client frames -------------------------------------------------------------

struct FrameOptions {
    bool final = true;
    unsigned reserved = 0;  // RSV1..3 as bits 0x40, 0x20, 0x10
    bool masked = true;
    int lengthForm = 0;  // 0: the shortest; 16 or 64: that extended form, needed or not
    std::optional<std::uint32_t> mask = std::nullopt;  // none: a fresh random key
};

std::uint32_t randomMask() {
    static std::mt19937 random(6455);
    return static_cast<std::uint32_t>(random());
}

// A frame's header as a client writes it, declaring `length` payload bytes that may or may
// not follow.
std::string frameHeader(unsigned opcode, std::uint64_t length, const FrameOptions& options,
                        std::uint32_t mask) {
    std::string header;
    header.push_back(static_cast<char>((options.final ? 0x80 : 0) | options.reserved | opcode));
    int form = options.lengthForm;
    if (form == 0) form = length < 126 ? 7 : length <= 0xFFFF ? 16 : 64;
    unsigned lengthCode = form == 7 ? unsigned(length) : form == 16 ? 126 : 127;
    header.push_back(static_cast<char>((options.masked ? 0x80 : 0) | lengthCode));
    int extendedBytes = form == 16 ? 2 : form == 64 ? 8 : 0;
    for (int i = extendedBytes - 1; i >= 0; --i) header.push_back(char(length >> (8 * i)));
    if (options.masked) {
        for (int i = 3; i >= 0; --i) header.push_back(char(mask >> (8 * i)));
    }
    return header;
}

std::string clientFrame(unsigned opcode, std::string_view payload, FrameOptions options = {}) {
    std::uint32_t mask = options.mask.value_or(randomMask());
    std::string frame = frameHeader(opcode, payload.size(), options, mask);
    std::size_t keyAt = frame.size() - 4;
    for (std::size_t i = 0; i < payload.size(); ++i) {
        char key = options.masked ? frame[keyAt + (i & 3)] : 0;
        frame.push_back(static_cast<char>(payload[i] ^ key));
    }
    return frame;
}

std::string text(std::string_view payload, FrameOptions options = {}) {
    return clientFrame(1, payload, options);
}
std::string binary(std::string_view payload) {
    return clientFrame(2, payload);
}
std::string more(std::string_view payload, bool final) {
    return clientFrame(0, payload, {.final = final});
}
std::string ping(std::string_view payload) {
    return clientFrame(9, payload);
}
std::string closeWith(std::string_view payload) {
    return clientFrame(8, payload);
}
std::string closeWith(std::uint16_t code, std::string_view reason) {
    std::string payload{char(code >> 8), char(code & 0xFF)};
    return closeWith(payload + std::string(reason));
}
std::string firstPart(std::string_view payload, unsigned opcode = 1) {
    return clientFrame(opcode, payload, {.final = false});
}

std::string letters(std::size_t count) {
    std::string out(count, 'a');
    for (std::size_t i = 0; i < count; ++i) out[i] = char('a' + i % 26);
    return out;
}

std::string everyByte(std::size_t count) {
    std::string out(count, '\0');
    for (std::size_t i = 0; i < count; ++i) out[i] = char(i * 7 + 3);
    return out;
}

// ---- reading them back ------------------------------------------------------------------

struct Item {
    Opcode opcode;
    std::string payload;
    std::uint16_t closeCode = 0;
    bool operator==(const Item&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Item& item) {
    return out << "{opcode " << int(item.opcode) << ", " << item.payload.size() << " bytes \""
               << item.payload.substr(0, 24) << "\", close " << item.closeCode << "}";
}

struct Outcome {
    std::vector<Item> items;
    std::uint16_t failure = 0;
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    out << "[";
    for (const Item& item : outcome.items) out << item << " ";
    return out << "] failure " << outcome.failure;
}

// Calls next() until the reader wants more bytes or has failed, as the server does after a
// read.
void drain(FrameReader& reader, Outcome& outcome) {
    Received received;
    for (;;) {
        FrameReader::Status status = reader.next(received);
        if (status == FrameReader::Status::needMore) return;
        if (status == FrameReader::Status::failed) {
            outcome.failure = reader.failure();
            return;
        }
        outcome.items.push_back(
            {received.opcode, std::string(received.payload), received.closeCode});
    }
}

// Feeds `stream` through space()/commit() in reads of at most `chunk` bytes.
Outcome feed(std::string_view stream, std::size_t chunk, std::size_t maxMessage) {
    FrameReader reader(maxMessage);
    Outcome outcome;
    while (!stream.empty() && outcome.failure == 0) {
        std::span<char> room = reader.space();
        std::size_t taken = std::min({chunk, room.size(), stream.size()});
        std::memcpy(room.data(), stream.data(), taken);
        reader.commit(taken);
        stream.remove_prefix(taken);
        drain(reader, outcome);
    }
    return outcome;
}

// How the bytes are cut into reads must never change what the reader finds.
Outcome readEveryWay(const std::string& stream, std::size_t maxMessage = kMaxMessage) {
    Outcome whole = feed(stream, stream.size(), maxMessage);
    for (std::size_t chunk : {std::size_t(1), std::size_t(3), std::size_t(1000)}) {
        EXPECT_EQ(feed(stream, chunk, maxMessage), whole) << "reads of " << chunk << " bytes";
    }
    FrameReader primed(maxMessage);
    primed.prime(stream);
    Outcome fromPrime;
    drain(primed, fromPrime);
    EXPECT_EQ(fromPrime, whole) << "bytes primed with the handshake";
    return whole;
}

// ---- the handshake ----------------------------------------------------------------------

TEST(WsFrameHandshake, AcceptKeyAndClientKeys) {
    // The worked example of the protocol's handshake (SHA-1 b3 7a 4f 2c ... then base64),
    // and a second key checked against an independent SHA-1.
    EXPECT_EQ(rooms::ws::acceptKey("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    EXPECT_EQ(rooms::ws::acceptKey("x3JJHMbDL1EzLkh9GBhXDw=="), "HSmrc0sMlYUkAGmm5OPpG2HaGWk=");

    struct Case {
        std::string key;
        bool valid;
    };
    const Case cases[] = {
        {"dGhlIHNhbXBsZSBub25jZQ==", true},
        {"AAAAAAAAAAAAAAAAAAAAAA==", true},
        {"+/+/+/+/+/+/+/+/+/+/+w==", true},
        {"", false},
        {"dGhlIHNhbXBsZSBub25jZQ=", false},    // 23 characters
        {"dGhlIHNhbXBsZSBub25jZQ===", false},  // 25 characters
        {"dGhlIHNhbXBsZSBub25jZQ=A", false},   // no "==" at the end
        {"dGhlIHNhbXBsZSBub25jZ===", false},   // padding inside the text
        {"dGhlIHNhbXBsZSBub25jZ-==", false},   // URL-safe alphabet
        {"dGhlIHNhbXBsZSBu b25jZ==", false},   // space
        {std::string("dGhlIHNhbXBsZSBu\0b25jZ==", 24), false},
        {"dGhlIHNhbXBsZSBu\xC3\xA9Q25j==", false},  // non-ASCII byte
        {"dGhlIHNhbXBsZSBub25jZQ==AAAA", false},    // 20 bytes, not 16
    };
    for (const Case& c : cases) EXPECT_EQ(rooms::ws::validClientKey(c.key), c.valid) << c.key;
}

// ---- UTF-8 ------------------------------------------------------------------------------

TEST(WsFrameUtf8, AcceptsOnlyWellFormedTextAtAnyOffset) {
    struct Case {
        const char* name;
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"empty", "", true},
        {"ascii", "plain words, 0-9 and ~\x7F", true},
        {"two bytes", "\xC3\xA9", true},
        {"three bytes", "\xE2\x82\xAC", true},
        {"four bytes", "\xF0\x9F\x98\x80", true},
        {"U+0080", "\xC2\x80", true},
        {"U+07FF", "\xDF\xBF", true},
        {"U+0800", "\xE0\xA0\x80", true},
        {"U+D7FF", "\xED\x9F\xBF", true},
        {"U+E000", "\xEE\x80\x80", true},
        {"U+FFFF", "\xEF\xBF\xBF", true},
        {"U+10000", "\xF0\x90\x80\x80", true},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", true},
        {"lone continuation", "\x80", false},
        {"lone last continuation", "\xBF", false},
        {"overlong NUL", "\xC0\x80", false},
        {"overlong U+007F", "\xC1\xBF", false},
        {"overlong three bytes", "\xE0\x80\x80", false},
        {"overlong U+07FF", "\xE0\x9F\xBF", false},
        {"overlong four bytes", "\xF0\x80\x80\x80", false},
        {"overlong U+FFFF", "\xF0\x8F\xBF\xBF", false},
        {"first surrogate", "\xED\xA0\x80", false},
        {"last surrogate", "\xED\xBF\xBF", false},
        {"U+110000", "\xF4\x90\x80\x80", false},
        {"lead F5", "\xF5\x80\x80\x80", false},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", false},
        {"byte FE", "\xFE", false},
        {"byte FF", "\xFF", false},
        {"truncated two", "\xC3", false},
        {"truncated three", "\xE2\x82", false},
        {"truncated four", "\xF0\x9F\x98", false},
        {"ascii after lead", "\xC3(", false},
        {"ascii inside three", "\xE2(\xA1", false},
        {"ascii inside four", "\xF0\x9F(\x80", false},
        {"two leads", "\xC3\xC3\xA9", false},
    };
    // ASCII around the sequence moves it across the 8-byte fast path, so it straddles or
    // ends exactly at a block boundary, or sits in the scalar tail.
    for (const Case& c : cases) {
        for (std::size_t before = 0; before <= 9; ++before) {
            for (std::size_t after = 0; after <= 9; ++after) {
                std::string textAround = letters(before) + c.bytes + letters(after);
                EXPECT_EQ(rooms::ws::validUtf8(textAround), c.valid)
                    << c.name << " after " << before << " and before " << after << " ASCII";
            }
        }
    }
    // Payloads are views into the reader's buffer with more frames behind them: a sequence
    // cut at the end of the view is invalid even when the bytes after the view complete it.
    for (std::size_t before = 0; before <= 9; ++before) {
        std::string backing = letters(before) + "\xF0\x9F\x98\x80";
        for (std::size_t kept = 1; kept <= 3; ++kept) {
            EXPECT_FALSE(rooms::ws::validUtf8(std::string_view(backing).substr(0, before + kept)))
                << kept << " of 4 bytes after " << before << " ASCII";
        }
    }
}

// ---- frames the reader accepts ----------------------------------------------------------

TEST(WsFrameReader, ReadsMessagesAndControlFramesHoweverTheBytesArrive) {
    struct Case {
        const char* name;
        std::string stream;
        std::vector<Item> expected;
    };
    const std::string big16 = letters(300);
    const std::string big64 = everyByte(65536);
    const std::string longest = letters(kMaxMessage);
    const Case cases[] = {
        {"text", text("hello"), {{Opcode::text, "hello"}}},
        {"empty text", text(""), {{Opcode::text, ""}}},
        {"zero mask key", text("plain", {.mask = 0}), {{Opcode::text, "plain"}}},
        {"binary, every byte value", binary(everyByte(256)), {{Opcode::binary, everyByte(256)}}},
        {"binary need not be UTF-8", binary("\xC3("), {{Opcode::binary, "\xC3("}}},
        {"16-bit length", text(big16), {{Opcode::text, big16}}},
        {"16-bit length, 126 bytes", binary(everyByte(126)), {{Opcode::binary, everyByte(126)}}},
        {"64-bit length", binary(big64), {{Opcode::binary, big64}}},
        {"a message of exactly the maximum", text(longest), {{Opcode::text, longest}}},
        {"several frames in one read",
         text("one") + binary("two") + ping("p") + clientFrame(10, "q") + text("\xE2\x82\xAC"),
         {{Opcode::text, "one"},
          {Opcode::binary, "two"},
          {Opcode::ping, "p"},
          {Opcode::pong, "q"},
          {Opcode::text, "\xE2\x82\xAC"}}},
        {"fragments with a ping between",
         firstPart("Hel") + ping("mid") + more("lo ", false) + more("world", true) + text("next"),
         {{Opcode::ping, "mid"}, {Opcode::text, "Hello world"}, {Opcode::text, "next"}}},
        {"binary fragments, some empty",
         firstPart("", 2) + more(std::string_view("\xFF\x00", 2), false) + more("", false) +
             more("\x80", true),
         {{Opcode::binary, std::string("\xFF\x00\x80", 3)}}},
        {"a character split across fragments",
         firstPart("caf\xC3") + more("\xA9!", true),
         {{Opcode::text, "caf\xC3\xA9!"}}},
        {"fragments summing to exactly the maximum",
         firstPart(letters(40000)) + more(letters(kMaxMessage - 40000), true),
         {{Opcode::text, letters(40000) + letters(kMaxMessage - 40000)}}},
        {"largest ping", ping(letters(125)), {{Opcode::ping, letters(125)}}},
        {"close without a code", closeWith(""), {{Opcode::close, "", closeCode::noStatus}}},
        {"close with a code only", closeWith(1000, ""), {{Opcode::close, "", 1000}}},
        {"close with a reason",
         closeWith(1001, "bye \xC3\xA9"),
         {{Opcode::close, "bye \xC3\xA9", 1001}}},
        {"close with application codes",
         closeWith(3000, "") + closeWith(4999, "x"),
         {{Opcode::close, "", 3000}, {Opcode::close, "x", 4999}}},
        {"close codes a peer may send",
         closeWith(1003, "") + closeWith(1007, "") + closeWith(1011, "") + closeWith(1014, ""),
         {{Opcode::close, "", 1003},
          {Opcode::close, "", 1007},
          {Opcode::close, "", 1011},
          {Opcode::close, "", 1014}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome = readEveryWay(c.stream);
        EXPECT_EQ(outcome.failure, 0);
        EXPECT_EQ(outcome.items, c.expected);
    }
}

// ---- frames the reader refuses ----------------------------------------------------------

// A frame header with no payload behind it: the reader must judge it from the header alone.
std::string headerOnly(unsigned opcode, std::uint64_t length, FrameOptions options = {}) {
    return frameHeader(opcode, length, options, randomMask());
}

TEST(WsFrameReader, RefusesFaultyFramesWithTheirCloseCode) {
    struct Case {
        const char* name;
        std::string stream;
        std::uint16_t code;
        std::size_t deliveredFirst = 0;  // good items ahead of the fault
        std::size_t maxMessage = kMaxMessage;
    };
    constexpr auto protocol = closeCode::protocolError;
    const Case cases[] = {
        {"unmasked", text("hi", {.masked = false}), protocol},
        {"unmasked after a good frame", text("ok") + text("hi", {.masked = false}), protocol, 1},
        {"RSV1", text("hi", {.reserved = 0x40}), protocol},
        {"RSV2", text("hi", {.reserved = 0x20}), protocol},
        {"RSV3 on a ping", clientFrame(9, "", {.reserved = 0x10}), protocol},
        {"opcode 3", clientFrame(3, "x"), protocol},
        {"opcode 7", clientFrame(7, "x"), protocol},
        {"opcode 11", clientFrame(11, "x"), protocol},
        {"opcode 15", clientFrame(15, "x"), protocol},
        {"continuation without a start", more("x", true), protocol},
        {"continuation after a finished message", text("a") + more("b", true), protocol, 1},
        {"text inside a fragmented message", firstPart("a") + text("b"), protocol},
        {"binary inside a fragmented message", firstPart("a") + binary("b"), protocol},
        {"start inside a fragmented message", firstPart("a") + firstPart("b", 2), protocol},
        {"ping of 126 bytes", ping(letters(126)), protocol},
        {"ping announcing 126 bytes", headerOnly(9, 126), protocol},
        {"fragmented ping", clientFrame(9, "p", {.final = false}), protocol},
        {"fragmented close", clientFrame(8, "", {.final = false}), protocol},
        {"16-bit form for 125 bytes", text(letters(125), {.lengthForm = 16}), protocol},
        {"16-bit form for 0 bytes", text("", {.lengthForm = 16}), protocol},
        {"64-bit form for 100 bytes", text(letters(100), {.lengthForm = 64}), protocol},
        {"64-bit form for 65535 bytes", headerOnly(2, 0xFFFF, {.lengthForm = 64}), protocol},
        {"64-bit length with the top bit set",
         headerOnly(2, 0x8000000000000000ull, {.lengthForm = 64}), protocol},
        {"64-bit length of all ones", headerOnly(2, ~0ull, {.lengthForm = 64}), protocol},
        {"one past the maximum, announced", headerOnly(2, kMaxMessage + 1), closeCode::tooBig},
        {"huge, announced", headerOnly(1, 1ull << 62), closeCode::tooBig},
        {"past a small maximum in the 16-bit form", headerOnly(1, 1001), closeCode::tooBig, 0,
         1000},
        {"fragments past the maximum",
         firstPart(letters(40000)) + headerOnly(0, kMaxMessage - 40000 + 1, {.final = false}),
         closeCode::tooBig},
        {"many fragments past the maximum",
         firstPart(letters(500)) + more(letters(500), false) + headerOnly(0, 1, {}),
         closeCode::tooBig, 0, 1000},
        {"invalid text", text("ok \xC0\x80"), closeCode::invalidPayload},
        {"text cut inside a character", text("caf\xC3"), closeCode::invalidPayload},
        {"invalid text after a good one", text("fine") + text("\xFF"), closeCode::invalidPayload,
         1},
        {"invalid across fragments", firstPart("caf\xC3") + more("(", true),
         closeCode::invalidPayload},
        {"fragmented text ending inside a character", firstPart("abc") + more("\xE2\x82", true),
         closeCode::invalidPayload},
        {"close with one byte", closeWith(std::string(1, '\x03')), protocol},
        {"close code 999", closeWith(999, ""), protocol},
        {"close code 0", closeWith(0, ""), protocol},
        {"close code 1004", closeWith(1004, ""), protocol},
        {"close code 1005", closeWith(closeCode::noStatus, ""), protocol},
        {"close code 1006", closeWith(1006, ""), protocol},
        {"close code 1015", closeWith(1015, ""), protocol},
        {"close code 2999", closeWith(2999, ""), protocol},
        {"close code 5000", closeWith(5000, ""), protocol},
        {"close reason not UTF-8", closeWith(1000, "bye \xED\xA0\x80"), closeCode::invalidPayload},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome = readEveryWay(c.stream, c.maxMessage);
        EXPECT_EQ(outcome.failure, c.code);
        EXPECT_EQ(outcome.items.size(), c.deliveredFirst);

        // Once failed, the reader stays failed whatever arrives next.
        FrameReader reader(c.maxMessage);
        reader.prime(c.stream);
        Outcome first;
        drain(reader, first);
        reader.prime(text("after"));
        Received received;
        EXPECT_EQ(reader.next(received), FrameReader::Status::failed);
        EXPECT_EQ(reader.next(received), FrameReader::Status::failed);
        EXPECT_EQ(reader.failure(), c.code);
    }
}

// ---- frames the server sends ------------------------------------------------------------

// A server frame as a client would send it: the mask bit set and a key ahead of the
// payload, so the reader can check what the encoders wrote.
std::string asClientFrame(const std::string& serverFrame) {
    std::size_t headerBytes = 2;
    unsigned lengthCode = static_cast<unsigned char>(serverFrame[1]) & 0x7F;
    if (lengthCode == 126) headerBytes = 4;
    if (lengthCode == 127) headerBytes = 10;
    std::string frame = serverFrame.substr(0, headerBytes);
    frame[1] = static_cast<char>(frame[1] | 0x80);
    const char key[4] = {'\x5A', '\x0F', '\xC3', '\x81'};
    frame.append(key, 4);
    for (std::size_t i = headerBytes; i < serverFrame.size(); ++i) {
        frame.push_back(static_cast<char>(serverFrame[i] ^ key[(i - headerBytes) & 3]));
    }
    return frame;
}

TEST(WsFrameEncoders, HeadersCarryTheShortestLengthForm) {
    struct Case {
        std::size_t length;
        std::string header;  // everything after the first byte
    };
    const Case cases[] = {
        {0, std::string(1, '\0')},
        {1, "\x01"},
        {125, "\x7D"},
        {126, std::string("\x7E\x00\x7E", 3)},
        {255, std::string("\x7E\x00\xFF", 3)},
        {65535, "\x7E\xFF\xFF"},
        {65536, std::string("\x7F\x00\x00\x00\x00\x00\x01\x00\x00", 9)},
        {std::size_t(0x0123456789ull), std::string("\x7F\x00\x00\x00\x01\x23\x45\x67\x89", 9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::array<char, 10> out{};
        std::size_t size = rooms::ws::encodeHeader(Opcode::binary, c.length, out);
        ASSERT_EQ(size, 1 + c.header.size());
        EXPECT_EQ(std::string(out.data(), size), "\x82" + c.header);  // final, unmasked
        if (c.length > kMaxMessage) continue;

        std::string payload = everyByte(c.length);
        Outcome outcome =
            feed(asClientFrame(std::string(out.data(), size) + payload), SIZE_MAX, kMaxMessage);
        EXPECT_EQ(outcome, (Outcome{{{Opcode::binary, payload}}}));
    }
    std::array<char, 10> out{};
    ASSERT_EQ(rooms::ws::encodeHeader(Opcode::text, 3, out), 2u);
    EXPECT_EQ(out[0], '\x81');
}

TEST(WsFrameEncoders, ControlAndCloseFrames) {
    EXPECT_EQ(rooms::ws::encodeControlFrame(Opcode::pong, "abc"), std::string("\x8A\x03") + "abc");
    EXPECT_EQ(rooms::ws::encodeControlFrame(Opcode::ping, ""), std::string("\x89\x00", 2));
    std::string longPong = rooms::ws::encodeControlFrame(Opcode::pong, letters(200));
    EXPECT_EQ(longPong, "\x8A\x7D" + letters(125)) << "control payloads stop at 125 bytes";

    EXPECT_EQ(rooms::ws::encodeCloseFrame(closeCode::normal, "bye"),
              std::string("\x88\x05\x03\xE8") + "bye");
    EXPECT_EQ(rooms::ws::encodeCloseFrame(4999, ""), "\x88\x02\x13\x87");

    struct Case {
        std::uint16_t code;
        std::string reason;
        std::string sentReason;
    };
    const Case cases[] = {
        {closeCode::tooBig, "message too big", "message too big"},
        {closeCode::policy, letters(200), letters(123)},
        // A reason cut to fit must not end inside a character, or the peer refuses it.
        {closeCode::goingAway, letters(122) + "\xC3\xA9tail", letters(122)},
        {closeCode::goingAway, letters(121) + "\xF0\x9F\x98\x80", letters(121)},
        {closeCode::goingAway, letters(121) + "\xC3\xA9tail", letters(121) + "\xC3\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        std::string frame = rooms::ws::encodeCloseFrame(c.code, c.reason);
        EXPECT_LE(frame.size(), 2u + 125u);
        Outcome outcome = feed(asClientFrame(frame), SIZE_MAX, kMaxMessage);
        EXPECT_EQ(outcome, (Outcome{{{Opcode::close, c.sentReason, c.code}}}));
    }
}

// ---- memory -----------------------------------------------------------------------------

// Feeds `stream` in reads of the size the reader offers, draining after each one.
void feedAsOffered(FrameReader& reader, std::string_view stream, Outcome& outcome,
                   std::size_t maxRead = SIZE_MAX) {
    while (!stream.empty() && outcome.failure == 0) {
        std::span<char> room = reader.space();
        std::size_t taken = std::min({room.size(), stream.size(), maxRead});
        std::memcpy(room.data(), stream.data(), taken);
        reader.commit(taken);
        stream.remove_prefix(taken);
        drain(reader, outcome);
    }
}

TEST(WsFrameReaderMemory, BigMessageBufferIsReleasedWhenIdle) {
    FrameReader reader(1 << 20);
    Outcome outcome;
    feedAsOffered(reader, binary(everyByte(300000)), outcome);
    ASSERT_EQ(outcome.items.size(), 1u);
    EXPECT_EQ(outcome.items[0].payload, everyByte(300000));
    // With nothing buffered the whole buffer is offered, so its size shows what is held.
    EXPECT_GE(reader.space().size(), 300000u);
    reader.shrinkIfIdle();
    EXPECT_LE(reader.space().size(), 16u * 1024);

    // The same for a message that arrived in fragments; the reader still works afterwards.
    feedAsOffered(reader, firstPart(letters(200000)) + more(letters(100000), true), outcome);
    reader.shrinkIfIdle();
    EXPECT_LE(reader.space().size(), 16u * 1024);
    feedAsOffered(reader, text("small"), outcome);
    ASSERT_EQ(outcome.items.size(), 3u);
    EXPECT_EQ(outcome.items[1].payload.size(), 300000u);
    EXPECT_EQ(outcome.items[2].payload, "small");
    EXPECT_EQ(outcome.failure, 0);
}

TEST(WsFrameReaderMemory, BufferStaysBounded) {
    constexpr std::size_t max = 4096;
    {
        // Five megabytes of frames in reads that end mid-frame: the buffer is reused, not
        // grown with the bytes that passed through it.
        FrameReader reader(max);
        std::string frames;
        for (int i = 0; i < 5000; ++i) frames += binary(everyByte(1000));
        Outcome outcome;
        feedAsOffered(reader, frames, outcome, 1500);
        EXPECT_EQ(outcome.items.size(), 5000u);
        EXPECT_LE(reader.space().size(), 8u * 1024);
    }
    {
        // A message of the maximum size grows the buffer only as far as it needs.
        FrameReader reader(max);
        Outcome outcome;
        feedAsOffered(reader, text(letters(max)), outcome);
        ASSERT_EQ(outcome.items.size(), 1u);
        EXPECT_LE(reader.space().size(), max + 14 + 2048);
    }
    {
        // A frame too big is refused on its header, in the first read, however many
        // payload bytes follow it.
        FrameReader reader(max);
        std::string stream = headerOnly(2, 1ull << 40) + everyByte(100000);
        std::span<char> room = reader.space();
        std::size_t firstRead = std::min(room.size(), stream.size());
        std::memcpy(room.data(), stream.data(), firstRead);
        reader.commit(firstRead);
        Received received;
        EXPECT_EQ(reader.next(received), FrameReader::Status::failed);
        EXPECT_EQ(reader.failure(), closeCode::tooBig);
    }
}

}  // namespace

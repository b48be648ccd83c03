/*
 * Turns a client's raw WebSocket bytes into messages, builds the server's own frames, and covers
 * the key exchange of the upgrade. A caller takes a buffer from space(), fills it, reports the
 * count with commit(), then calls next() until it stops returning received. The payload that
 * next() hands out is a view into the reader's own buffers, so it must be used before the
 * following space() or shrinkIfIdle(), which may move or free those bytes. The first protocol
 * error is remembered, and the reader yields nothing after it.
 */
#include "services/rooms/ws_frames.h"

#include <openssl/evp.h>

#include <cstring>

#include "common/utf8.h"

namespace rooms::ws {

namespace {

constexpr std::size_t readChunkBytes = 2048;
constexpr std::size_t idleBufferBytes = 16 * 1024;
constexpr std::size_t maxControlPayload = 125;

// Masks repeat every four bytes, so eight bytes at a time take the key twice.
void unmask(char* data, std::size_t length, const char* key) {
    // memcpy rather than a pointer cast, because neither the key nor the payload need be aligned.
    // Key and data are loaded in the same byte order, so the XOR is right on any endianness.
    std::uint32_t key4 = 0;
    std::memcpy(&key4, key, 4);
    std::uint64_t key8 = (std::uint64_t(key4) << 32) | key4;
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        std::uint64_t chunk = 0;
        std::memcpy(&chunk, data + i, 8);
        chunk ^= key8;
        std::memcpy(data + i, &chunk, 8);
    }
    // At most seven bytes are left and i is a multiple of 8 here, so key[i & 3] resumes at the
    // key's first byte.
    for (; i < length; ++i) data[i] = static_cast<char>(data[i] ^ key[i & 3]);
}

// 0 to 2 are continuation, text and binary; 8 to 10 are close, ping and pong.
bool knownOpcode(unsigned opcode) {
    return opcode <= 2 || (opcode >= 8 && opcode <= 10);
}

// Codes a peer may put in a close frame; the others are reserved or only for local use.
bool sendableCloseCode(std::uint16_t code) {
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) ||
           (code >= 3000 && code <= 4999);
}

std::uint64_t readBigEndian(const unsigned char* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

}  // namespace

// SHA-1 gives 20 bytes, which Base64 turns into 28 characters, so the 64-byte buffer also has room
// for the terminating NUL that EVP_EncodeBlock writes.
std::string acceptKey(std::string_view clientKey) {
    static constexpr std::string_view guid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    std::string joined = std::string(clientKey) + std::string(guid);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestBytes = 0;
    EVP_Digest(joined.data(), joined.size(), digest, &digestBytes, EVP_sha1(), nullptr);
    unsigned char encoded[64] = {};
    int encodedBytes = EVP_EncodeBlock(encoded, digest, static_cast<int>(digestBytes));
    return std::string(reinterpret_cast<const char*>(encoded), std::size_t(encodedBytes));
}

// The key is 16 bytes in Base64: 22 characters and two of padding, 24 in all.
bool validClientKey(std::string_view key) {
    if (key.size() != 24 || !key.ends_with("==")) return false;
    for (char c : key.substr(0, 22)) {
        bool base64 = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '+' || c == '/';
        if (!base64) return false;
    }
    return true;
}

bool validUtf8(std::string_view text) {
    return common::isValidUtf8(text);
}

// The span has at least readChunkBytes free. Unread bytes are moved to the front before the buffer
// is grown, so consumed frames do not make it grow.
std::span<char> FrameReader::space() {
    if (begin_ == end_) begin_ = end_ = 0;
    if (buffer_.size() - end_ < readChunkBytes) {
        if (begin_ > 0) {
            std::memmove(buffer_.data(), buffer_.data() + begin_, buffered());
            end_ -= begin_;
            begin_ = 0;
        }
        if (buffer_.size() - end_ < readChunkBytes) buffer_.resize(end_ + readChunkBytes);
    }
    return {buffer_.data() + end_, buffer_.size() - end_};
}

void FrameReader::commit(std::size_t bytes) {
    end_ += std::min(bytes, buffer_.size() - end_);
}

// Loops because one span may be smaller than the input; each round commits before space() is asked
// again.
void FrameReader::prime(std::string_view bytes) {
    while (!bytes.empty()) {
        std::span<char> room = space();
        std::size_t taken = std::min(room.size(), bytes.size());
        std::memcpy(room.data(), bytes.data(), taken);
        commit(taken);
        bytes.remove_prefix(taken);
    }
}

void FrameReader::shrinkIfIdle() {
    if (buffered() == 0 && buffer_.capacity() != 0) {
        // Swapping with an empty vector releases the memory, whereas clear() would keep the
        // capacity.
        std::vector<char>().swap(buffer_);
        begin_ = end_ = 0;
    }
    if (!inFragments_ && fragments_.capacity() > idleBufferBytes) std::string().swap(fragments_);
}

FrameReader::Status FrameReader::fail(std::uint16_t code) {
    failure_ = code;
    return Status::failed;
}

// needMore consumes nothing: the header is parsed again from begin_ once more bytes are in.
FrameReader::Status FrameReader::next(Received& out) {
    while (failure_ == 0) {
        if (buffered() < 2) return Status::needMore;
        const auto* head = reinterpret_cast<const unsigned char*>(buffer_.data() + begin_);
        bool final = (head[0] & 0x80) != 0;
        unsigned opcode = head[0] & 0x0F;
        // No extension is negotiated, so the reserved bits must stay clear.
        if ((head[0] & 0x70) != 0 || !knownOpcode(opcode)) return fail(closeCode::protocolError);
        if ((head[1] & 0x80) == 0) return fail(closeCode::protocolError);  // clients must mask
        std::uint64_t length = head[1] & 0x7F;
        std::size_t headerBytes = 2;
        if (length == 126) {
            if (buffered() < 4) return Status::needMore;
            length = readBigEndian(head + 2, 2);
            headerBytes = 4;
            // A length must use its shortest form: 100 sent in the two-byte form is refused, as is
            // 65535 in the eight-byte form below.
            if (length < 126) return fail(closeCode::protocolError);
        } else if (length == 127) {
            if (buffered() < 10) return Status::needMore;
            length = readBigEndian(head + 2, 8);
            headerBytes = 10;
            if (length <= 0xFFFF || (length >> 63) != 0) return fail(closeCode::protocolError);
        }
        bool control = opcode >= 8;
        if (control) {
            if (!final || length > maxControlPayload) return fail(closeCode::protocolError);
        } else {
            bool continuation = opcode == 0;
            // A continuation needs an open message, and a new text or binary frame must not start
            // inside one. Control frames skip this test, so a ping may arrive between fragments.
            if (continuation != inFragments_) return fail(closeCode::protocolError);
            std::size_t already = inFragments_ ? fragments_.size() : 0;
            // Judged on the declared length, before the payload is waited for, so an oversized
            // frame is never buffered whole. Subtracting cannot wrap, since the fragments so far
            // passed this same test, while adding to a 63-bit length could on a narrower type.
            if (length > maxMessageBytes_ - already) return fail(closeCode::tooBig);
        }
        headerBytes += 4;  // the mask
        if (buffered() < headerBytes + length) return Status::needMore;

        char* payload = buffer_.data() + begin_ + headerBytes;
        // Unmasking is in place, so it must happen once per frame: only after the whole frame is
        // here, and begin_ moves past it at once. The key is the four bytes just before the
        // payload.
        unmask(payload, length, payload - 4);
        begin_ += headerBytes + length;
        std::string_view data(payload, length);

        if (control) {
            out = {static_cast<Opcode>(opcode), data, 0};
            if (out.opcode != Opcode::close) return Status::received;
            // An empty close is legal and gets noStatus, set here without the check below that
            // refuses codes a peer may not send.
            if (data.empty()) {
                out.closeCode = closeCode::noStatus;
                return Status::received;
            }
            if (data.size() < 2) return fail(closeCode::protocolError);
            out.closeCode = static_cast<std::uint16_t>(
                readBigEndian(reinterpret_cast<const unsigned char*>(data.data()), 2));
            out.payload = data.substr(2);
            if (!sendableCloseCode(out.closeCode)) return fail(closeCode::protocolError);
            if (!validUtf8(out.payload)) return fail(closeCode::invalidPayload);
            return Status::received;
        }
        if (opcode != 0 && final) {
            // The common case: a whole message in one frame, read where it lies.
            out = {static_cast<Opcode>(opcode), data, 0};
        } else if (opcode != 0) {
            inFragments_ = true;
            fragmentOpcode_ = static_cast<Opcode>(opcode);
            // "Hel" as unfinished text and "lo" as a final continuation come out as one text
            // message "Hello", under the opcode kept from the first frame.
            fragments_.assign(data);
            continue;
        } else {
            fragments_.append(data);
            if (!final) continue;
            inFragments_ = false;
            out = {fragmentOpcode_, fragments_, 0};
        }
        // Checked on the whole message, since a character may be split across two fragments.
        if (out.opcode == Opcode::text && !validUtf8(out.payload)) {
            return fail(closeCode::invalidPayload);
        }
        return Status::received;
    }
    return Status::failed;
}

// Returns the bytes used in out. The mask bit stays clear, as server frames are unmasked. 300
// bytes give 126, 0x01, 0x2C after the first byte, so 4 in all.
std::size_t encodeHeader(Opcode opcode, std::size_t payloadBytes, std::array<char, 10>& out) {
    out[0] = static_cast<char>(0x80 | static_cast<unsigned>(opcode));
    if (payloadBytes < 126) {
        out[1] = static_cast<char>(payloadBytes);
        return 2;
    }
    int lengthBytes = payloadBytes <= 0xFFFF ? 2 : 8;
    out[1] = static_cast<char>(lengthBytes == 2 ? 126 : 127);
    for (int i = 0; i < lengthBytes; ++i) {
        out[2 + i] =
            static_cast<char>((std::uint64_t(payloadBytes) >> (8 * (lengthBytes - 1 - i))) & 0xFF);
    }
    return 2 + std::size_t(lengthBytes);
}

std::string encodeControlFrame(Opcode opcode, std::string_view payload) {
    payload = payload.substr(0, maxControlPayload);
    std::array<char, 10> header{};
    std::size_t headerBytes = encodeHeader(opcode, payload.size(), header);
    std::string frame(header.data(), headerBytes);
    frame.append(payload);
    return frame;
}

std::string encodeCloseFrame(std::uint16_t code, std::string_view reason) {
    std::string payload;
    payload.push_back(static_cast<char>(code >> 8));
    payload.push_back(static_cast<char>(code & 0xFF));
    std::size_t room = maxControlPayload - 2;
    if (reason.size() > room) {
        // Cut before a character, never inside one: the reason must stay UTF-8.
        while (room > 0 && (static_cast<unsigned char>(reason[room]) & 0xC0) == 0x80) --room;
        reason = reason.substr(0, room);
    }
    payload.append(reason);
    return encodeControlFrame(Opcode::close, payload);
}

}  // namespace rooms::ws

#include "common/utf8.h"

#include <cstdint>
#include <cstring>

namespace common {
namespace {

constexpr std::uint32_t kNotDecoded = 0xFFFFFFFF;

struct Decoded {
    std::uint32_t point = kNotDecoded;  // kNotDecoded: ill-formed
    std::size_t length = 1;             // bytes taken: the sequence, or its ill-formed subpart
};

// The range the second byte of a sequence must fall in, by lead byte. Narrowing it here
// (rather than checking the decoded value) is what refuses overlong forms, surrogates and
// points past U+10FFFF at the first byte that makes them so.
bool secondByteFits(unsigned char lead, unsigned char second) {
    if (lead == 0xE0) return second >= 0xA0 && second <= 0xBF;
    if (lead == 0xED) return second >= 0x80 && second <= 0x9F;
    if (lead == 0xF0) return second >= 0x90 && second <= 0xBF;
    if (lead == 0xF4) return second >= 0x80 && second <= 0x8F;
    return second >= 0x80 && second <= 0xBF;
}

// One character at text[i] (a non-ASCII lead byte or a stray byte).
Decoded decodeAt(const unsigned char* bytes, std::size_t size, std::size_t i) {
    unsigned char lead = bytes[i];
    std::size_t length = 0;
    std::uint32_t point = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        point = lead & 0x07;
    } else {
        return {};  // C0, C1, F5-FF, or a continuation byte with no lead
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= size) return {kNotDecoded, k};
        unsigned char next = bytes[i + k];
        bool fits = k == 1 ? secondByteFits(lead, next) : (next & 0xC0) == 0x80;
        if (!fits) return {kNotDecoded, k};
        point = (point << 6) | (next & 0x3F);
    }
    return {point, length};
}

// Eight ASCII bytes at once: most texts are mostly ASCII.
bool eightAsciiAt(const unsigned char* bytes, std::size_t size, std::size_t i) {
    if (i + 8 > size) return false;
    std::uint64_t chunk = 0;
    std::memcpy(&chunk, bytes + i, 8);
    return (chunk & 0x8080808080808080ull) == 0;
}

bool isControl(std::uint32_t point) {
    return point < 0x20 || (point >= 0x7F && point <= 0x9F);
}

const unsigned char* bytesOf(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

bool isValidUtf8(std::string_view text) {
    const unsigned char* bytes = bytesOf(text);
    std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        if (eightAsciiAt(bytes, size, i)) {
            i += 8;
        } else if (bytes[i] < 0x80) {
            ++i;
        } else {
            Decoded decoded = decodeAt(bytes, size, i);
            if (decoded.point == kNotDecoded) return false;
            i += decoded.length;
        }
    }
    return true;
}

bool isCleanText(std::string_view text) {
    const unsigned char* bytes = bytesOf(text);
    std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        Decoded decoded = bytes[i] < 0x80 ? Decoded{bytes[i], 1} : decodeAt(bytes, size, i);
        if (decoded.point == kNotDecoded || isControl(decoded.point)) return false;
        i += decoded.length;
    }
    return true;
}

std::string toValidUtf8(std::string_view text) {
    if (isValidUtf8(text)) return std::string(text);
    const unsigned char* bytes = bytesOf(text);
    std::size_t size = text.size();
    std::string out;
    out.reserve(size + 8);
    for (std::size_t i = 0; i < size;) {
        Decoded decoded = bytes[i] < 0x80 ? Decoded{bytes[i], 1} : decodeAt(bytes, size, i);
        if (decoded.point == kNotDecoded)
            out += "\xEF\xBF\xBD";
        else
            out.append(text.substr(i, decoded.length));
        i += decoded.length;
    }
    return out;
}

}  // namespace common

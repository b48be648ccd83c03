#include "platform/picture_header.h"

#include <algorithm>
#include <cstdint>

namespace engine {
namespace {

// Bounds-checked little readers over the bytes; each returns nullopt past the end.
class Bytes {
  public:
    explicit Bytes(std::string_view bytes) : bytes_(bytes) {}
    size_t size() const { return bytes_.size(); }
    bool startsWith(size_t at, std::string_view text) const {
        return at <= bytes_.size() && bytes_.substr(at).starts_with(text);
    }
    std::optional<uint32_t> u8(size_t at) const {
        if (at >= bytes_.size()) return std::nullopt;
        return static_cast<unsigned char>(bytes_[at]);
    }
    std::optional<uint32_t> bigEndian(size_t at, int count) const { return read(at, count, true); }
    std::optional<uint32_t> littleEndian(size_t at, int count) const {
        return read(at, count, false);
    }

  private:
    std::optional<uint32_t> read(size_t at, int count, bool big) const {
        if (at > bytes_.size() || bytes_.size() - at < static_cast<size_t>(count))
            return std::nullopt;
        uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            uint32_t byte = static_cast<unsigned char>(bytes_[at + (big ? i : count - 1 - i)]);
            value = (value << 8) | byte;
        }
        return value;
    }
    std::string_view bytes_;
};

std::optional<PictureHeader> sized(PictureFormat format, std::optional<uint32_t> width,
                                   std::optional<uint32_t> height) {
    if (!width || !height) return std::nullopt;
    return PictureHeader{format, *width, *height};
}

std::optional<PictureHeader> pngHeader(const Bytes& in) {
    // The signature, then IHDR is the first chunk: length, "IHDR", width, height.
    if (!in.startsWith(12, "IHDR")) return std::nullopt;
    return sized(PictureFormat::png, in.bigEndian(16, 4), in.bigEndian(20, 4));
}

bool isStartOfFrame(uint32_t marker) {
    // C0-CF, except C4 (Huffman tables), C8 (reserved) and CC (arithmetic conditioning).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

std::optional<PictureHeader> jpegHeader(const Bytes& in) {
    size_t at = 2;  // after SOI
    while (true) {
        auto prefix = in.u8(at);
        if (!prefix || *prefix != 0xFF) return std::nullopt;
        auto marker = in.u8(at + 1);
        if (!marker) return std::nullopt;
        if (*marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (*marker == 0x01 || (*marker >= 0xD0 && *marker <= 0xD8)) {  // no length
            at += 2;
            continue;
        }
        if (*marker == 0xDA || *marker == 0xD9) return std::nullopt;  // data before any frame
        auto length = in.bigEndian(at + 2, 2);
        if (!length || *length < 2) return std::nullopt;
        if (isStartOfFrame(*marker))  // length, precision, height, width
            return sized(PictureFormat::jpeg, in.bigEndian(at + 7, 2), in.bigEndian(at + 5, 2));
        at += 2 + *length;
    }
}

// The decoder allocates the first image by its own descriptor, which may exceed the
// screen it declares, so both count: the larger of each.
std::optional<PictureHeader> gifHeader(const Bytes& in) {
    auto screenWidth = in.littleEndian(6, 2);
    auto screenHeight = in.littleEndian(8, 2);
    auto flags = in.u8(10);
    if (!screenWidth || !screenHeight || !flags) return std::nullopt;
    size_t at = 13;
    if (*flags & 0x80) at += 3u << ((*flags & 0x07) + 1);
    while (true) {
        auto block = in.u8(at);
        if (!block) return std::nullopt;
        if (*block == 0x2C) {
            auto width = in.littleEndian(at + 5, 2);
            auto height = in.littleEndian(at + 7, 2);
            if (!width || !height) return std::nullopt;
            return PictureHeader{PictureFormat::gif, std::max(*width, *screenWidth),
                                 std::max(*height, *screenHeight)};
        }
        if (*block != 0x21) return std::nullopt;  // the trailer, or not a GIF block
        at += 2;                                  // introducer and label
        while (true) {                            // data sub-blocks up to an empty one
            auto length = in.u8(at);
            if (!length) return std::nullopt;
            at += 1 + *length;
            if (*length == 0) break;
        }
    }
}

std::optional<PictureHeader> bmpHeader(const Bytes& in) {
    auto infoSize = in.littleEndian(14, 4);
    if (!infoSize) return std::nullopt;
    if (*infoSize == 12)  // the old core header: 16-bit sizes
        return sized(PictureFormat::bmp, in.littleEndian(18, 2), in.littleEndian(20, 2));
    auto width = in.littleEndian(18, 4);
    auto height = in.littleEndian(22, 4);
    if (!width || !height) return std::nullopt;
    // Signed: a negative height means rows from the top; a negative width is nonsense,
    // kept negative so that it is refused.
    auto signedValue = [](uint32_t value) {
        return static_cast<long long>(static_cast<int32_t>(value));
    };
    long long h = signedValue(*height);
    return PictureHeader{PictureFormat::bmp, signedValue(*width), h < 0 ? -h : h};
}

std::optional<PictureHeader> webpHeader(const Bytes& in) {
    if (in.startsWith(12, "VP8X")) {  // 24-bit width - 1 and height - 1
        auto width = in.littleEndian(24, 3);
        auto height = in.littleEndian(27, 3);
        if (!width || !height) return std::nullopt;
        return PictureHeader{PictureFormat::webp, *width + 1LL, *height + 1LL};
    }
    if (in.startsWith(12, "VP8L")) {  // signature 2F, then 14-bit width - 1, height - 1
        auto bits = in.littleEndian(21, 4);
        if (!bits || in.u8(20) != 0x2Fu) return std::nullopt;
        return PictureHeader{PictureFormat::webp, (*bits & 0x3FFF) + 1,
                             ((*bits >> 14) & 0x3FFF) + 1};
    }
    if (in.startsWith(12, "VP8 ")) {  // key frame start code 9D 01 2A, then 14-bit sizes
        if (in.u8(23) != 0x9Du || in.u8(24) != 0x01u || in.u8(25) != 0x2Au) return std::nullopt;
        auto width = in.littleEndian(26, 2);
        auto height = in.littleEndian(28, 2);
        if (!width || !height) return std::nullopt;
        return PictureHeader{PictureFormat::webp, *width & 0x3FFF, *height & 0x3FFF};
    }
    return std::nullopt;
}

}  // namespace

std::optional<PictureHeader> readPictureHeader(std::string_view bytes) {
    Bytes in(bytes);
    if (in.startsWith(0, "\x89PNG\r\n\x1a\n")) return pngHeader(in);
    if (in.startsWith(0, "\xFF\xD8")) return jpegHeader(in);
    if (in.startsWith(0, "GIF87a") || in.startsWith(0, "GIF89a")) return gifHeader(in);
    if (in.startsWith(0, "BM")) return bmpHeader(in);
    if (in.startsWith(0, "RIFF") && in.startsWith(8, "WEBP")) return webpHeader(in);
    return std::nullopt;
}

}  // namespace engine

// Downloaded pictures: the size a file declares is read and checked before it is decoded.
#include "platform/picture_decode.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/picture_header.h"

namespace engine {
namespace {

// Builds picture files in memory and runs them through readPictureHeader, which takes format and
// size from the leading bytes, and decodePicture, which gives a bitmap or null. bigEndian32 and
// pngChunk are the pieces from which blackPng assembles whole PNGs: the huge one, a 2048x2048 one
// that decodes and one a single pixel too wide. Hand-written headers cover the other formats, and
// SDL's own writers supply small real files. The memory check compares peaks of the whole process,
// so it depends on when each reading is taken.
std::string bigEndian32(uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

// The length field counts the data alone, while the checksum covers type and data together. An
// IEND chunk therefore has length 0 but still a checksum over its four type letters.
std::string pngChunk(const std::string& type, const std::string& data) {
    std::string typed = type + data;
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), typed.size());
    return bigEndian32(static_cast<uint32_t>(data.size())) + typed +
           bigEndian32(static_cast<uint32_t>(crc));
}

// A whole, valid PNG: one-bit greyscale, every pixel black. Rows are deflated one at a time,
// so even 20000x20000 is built in little memory and comes out at about 60 KB.
std::string blackPng(uint32_t width, uint32_t height) {
    // Two sizes of four bytes and five more make the 13 bytes of IHDR. The explicit count 5 keeps
    // the zero bytes, at which a plain literal would end.
    std::string ihdr =
        bigEndian32(width) + bigEndian32(height) + std::string("\x01\x00\x00\x00\x00", 5);
    // Eight pixels share a byte and a started byte counts in full: width 2048 needs 256 bytes,
    // 2049 needs 257, each plus the filter byte.
    std::string row(1 + (width + 7) / 8, '\0');  // filter byte "none", then the bits
    // Zeroed fields make zlib use its own allocation functions.
    z_stream z{};
    deflateInit(&z, Z_BEST_COMPRESSION);
    std::string compressed;
    char out[65536];
    // Runs height + 1 times: one pass for each row, then a pass without input that ends the stream
    // with Z_FINISH. The same row buffer serves every pass, as deflate only reads it.
    for (uint32_t y = 0; y <= height; ++y) {
        bool last = y == height;
        z.next_in = reinterpret_cast<Bytef*>(row.data());
        z.avail_in = last ? 0 : static_cast<uInt>(row.size());
        // A completely filled output buffer may mean that more is waiting, so deflate is called
        // again until it leaves room to spare. By then the row has been consumed and the buffer
        // can be pointed at the next one.
        do {
            z.next_out = reinterpret_cast<Bytef*>(out);
            z.avail_out = sizeof out;
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            compressed.append(out, sizeof out - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) +
           pngChunk("IDAT", compressed) + pngChunk("IEND", "");
}

// The value is a high-water mark, in kilobytes on Linux, that does not fall when memory is freed.
// A difference of two readings therefore shows only growth beyond the earlier peak.
long peakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(PictureHeader, ReadsTheDeclaredSizeOfEachFormat) {
    // An empty format means that the header must be rejected; width and height are then not
    // compared. The sizes are signed because one BMP case expects -16.
    struct Case {
        const char* what;
        std::string bytes;
        std::optional<PictureFormat> format;
        long long width, height;
    };
    // The four bytes before the name are the chunk length, 0x0d = 13. They contain zeros, hence
    // the explicit count of 8.
    const std::string png = "\x89PNG\r\n\x1a\n" + std::string("\0\0\0\x0dIHDR", 8);
    // A JPEG frame gives the height before the width: 0x012c = 300, then 0x0258 = 600.
    const std::string jpegFrame = std::string("\xFF\xC0\x00\x11\x08", 5) +
                                  "\x01\x2c"
                                  "\x02\x58";
    // The segment length 0x10 = 16 counts its own two bytes, leaving 14: "JFIF" with its zero,
    // then nine zeros.
    const std::string app0 = std::string("\xFF\xE0\x00\x10JFIF\0", 9) + std::string(9, '\0');
    const std::string gifStart = "GIF89a" + std::string("\x20\x00\x10\x00", 4);
    const std::string bmpStart = "BM" + std::string(12, '\0');
    // Sizes follow each format's own coding. GIF is little-endian, and the larger of screen and
    // image counts: a 32x16 screen with a 16384x2048 image gives the latter, while a 5x6 image
    // leaves 32x16. A BMP height of -16 is reported as 16, but a width of -16 keeps its sign. WebP
    // stores sizes less one: 0x4E1F = 19999 stands for 20000, and 14 set bits for 16384.
    const Case cases[] = {
        {"PNG", png + bigEndian32(20000) + bigEndian32(20000), PictureFormat::png, 20000, 20000},
        {"PNG cut in the height", png + bigEndian32(3) + "\0\0", std::nullopt, 0, 0},
        {"PNG without IHDR first",
         "\x89PNG\r\n\x1a\n" + std::string("\0\0\0\x0dIDAT", 8) + bigEndian32(3) + bigEndian32(3),
         std::nullopt, 0, 0},
        {"JPEG frame after APP0 and fill bytes", "\xFF\xD8" + app0 + "\xFF" + jpegFrame,
         PictureFormat::jpeg, 600, 300},
        {"progressive JPEG", "\xFF\xD8" + std::string("\xFF\xC2\x00\x11\x08\xFF\xFF\xFF\xFF", 9),
         PictureFormat::jpeg, 65535, 65535},
        {"JPEG scan before any frame", "\xFF\xD8" + std::string("\xFF\xDA\x00\x08", 4),
         std::nullopt, 0, 0},
        {"JPEG segment running past the end", "\xFF\xD8" + std::string("\xFF\xE1\xFF\xF0", 4),
         std::nullopt, 0, 0},
        {"GIF image larger than its screen",
         gifStart + std::string("\x00\x00\x00", 3) + std::string("\x2C\0\0\0\0\x00\x40\x00\x08", 9),
         PictureFormat::gif, 16384, 2048},
        {"GIF with colour table and extension",
         gifStart + std::string("\x80\x00\x00", 3) + std::string(6, '\0') +
             std::string("\x21\xF9\x04\0\0\0\0\x00", 8) +
             std::string("\x2C\0\0\0\0\x05\x00\x06\x00", 9),
         PictureFormat::gif, 32, 16},
        {"GIF without an image", gifStart + std::string("\x00\x00\x00\x3B", 4), std::nullopt, 0, 0},
        {"BMP bottom-up",
         bmpStart + std::string("\x28\0\0\0", 4) + std::string("\x10\0\0\0\xF0\xFF\xFF\xFF", 8),
         PictureFormat::bmp, 16, 16},
        {"BMP negative width",
         bmpStart + std::string("\x28\0\0\0", 4) + std::string("\xF0\xFF\xFF\xFF\x10\0\0\0", 8),
         PictureFormat::bmp, -16, 16},
        {"WebP lossless",
         std::string("RIFF\0\0\0\0WEBPVP8L", 16) + std::string("\0\0\0\0\x2F", 5) +
             std::string("\xFF\xFF\xFF\x0F", 4),
         PictureFormat::webp, 16384, 16384},
        {"WebP extended",
         std::string("RIFF\0\0\0\0WEBPVP8X", 16) + std::string(8, '\0') +
             std::string("\x1F\x4E\x00\x1F\x4E\x00", 6),
         PictureFormat::webp, 20000, 20000},
        {"not a picture", "<svg width='99999' height='99999'/>", std::nullopt, 0, 0},
        {"empty", "", std::nullopt, 0, 0},
    };
    for (const Case& c : cases) {
        auto header = readPictureHeader(c.bytes);
        // Has to stop the test on a mismatch, since the lines below dereference both optionals.
        ASSERT_EQ(header.has_value(), c.format.has_value()) << c.what;
        if (!header) continue;
        EXPECT_EQ(header->format, *c.format) << c.what;
        EXPECT_EQ(header->width, c.width) << c.what;
        EXPECT_EQ(header->height, c.height) << c.what;
    }
}

TEST(PictureDecode, ATinyFileDeclaringAHugePictureIsRefusedWithoutDecodingIt) {
    std::string bomb = blackPng(20000, 20000);
    ASSERT_LT(bomb.size(), 200u * 1024);
    // Taken after the file is built, so that the memory used for building it is already part of
    // the peak.
    long before = peakResidentKiB();
    EXPECT_EQ(decodePicture(bomb), nullptr);
    // Decoding it would take 400 MB at the least (one byte a pixel).
    EXPECT_LT(peakResidentKiB() - before, 64 * 1024);
}

TEST(PictureDecode, PicturesWithinTheLimitDecodeInEveryFormat) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 3, 2, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(surface, nullptr);
    SDL_FillRect(surface, nullptr, SDL_MapRGBA(surface->format, 200, 30, 40, 255));
    auto encoded = [&](auto save) {
        // A stream over fixed memory cannot grow, so the buffer has to hold the largest encoded
        // file from the start. It is cut to the written length afterwards.
        std::string bytes(65536, '\0');
        SDL_RWops* out = SDL_RWFromMem(bytes.data(), static_cast<int>(bytes.size()));
        save(out);
        // The stream position is the number of bytes written. It can be read here because the
        // writers get 0 as their close flag and leave the stream open.
        bytes.resize(static_cast<size_t>(SDL_RWtell(out)));
        SDL_RWclose(out);
        return bytes;
    };
    const std::string files[] = {
        encoded([&](SDL_RWops* out) { IMG_SavePNG_RW(surface, out, 0); }),
        encoded([&](SDL_RWops* out) { IMG_SaveJPG_RW(surface, out, 0, 90); }),
        encoded([&](SDL_RWops* out) { SDL_SaveBMP_RW(surface, out, 0); }),
        blackPng(2048, 2048),
    };
    SDL_FreeSurface(surface);
    for (const std::string& file : files) {
        auto header = readPictureHeader(file);
        ASSERT_TRUE(header);
        auto bitmap = decodePicture(file);
        ASSERT_NE(bitmap, nullptr) << static_cast<int>(header->format);
        EXPECT_EQ(bitmap->width, header->width);
        EXPECT_EQ(bitmap->height, header->height);
        // Four bytes a pixel with no padding between rows: 3x2 gives 24 bytes.
        EXPECT_EQ(bitmap->rgba.size(), static_cast<size_t>(bitmap->width * bitmap->height * 4));
    }
    // Only 2049 pixels in all, far fewer than the accepted 2048x2048, so the limit applies to a
    // side and not to the area.
    EXPECT_EQ(decodePicture(blackPng(2049, 1)), nullptr);
}

TEST(PictureDecode, AGifIsRefusedWithoutReachingItsDecoder) {
    // A damaged GIF that made SDL_image's reader free memory it never allocated.
    std::ifstream in(KUZO_TEST_DATA "/pictures/gif_truncated_image_bad_free.gif", std::ios::binary);
    const std::string damaged((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    // A file that could not be opened reads as empty and would make the null result below
    // meaningless.
    ASSERT_FALSE(damaged.empty());
    // The header is readable, so the refusal below is not for want of a recognised format and
    // size.
    ASSERT_TRUE(readPictureHeader(damaged));
    EXPECT_EQ(decodePicture(damaged), nullptr);
}

}  // namespace
}  // namespace engine

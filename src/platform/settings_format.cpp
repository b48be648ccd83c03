// The settings store's file format: encoding the entries and decoding them back.
//
// File layout (all numbers decimal, the float bits hexadecimal):
//   kuzo-settings 1\n
//   t <key bytes> <text bytes>\n<key><text>\n        one per text entry
//   f <key bytes> 8\n<key><8 hex digits of the bits>\n one per float entry
//   end <entry count> <crc32 of every byte before this line, 8 hex digits>\n
// Length framing keeps any byte (newline, NUL, quote) in keys and texts; the bit pattern
// keeps floats exact (-0, NaN payloads included); the checksum and the final line make a
// truncated, altered or foreign file unreadable rather than half-read.
#include <zlib.h>

#include <bit>
#include <cstdint>
#include <cstdio>

#include "common/text.h"
#include "platform/settings_store.h"

namespace engine {
namespace {

constexpr std::string_view fileHeader = "kuzo-settings 1\n";

// The standard CRC-32 (the one of zip and PNG), so the files written before stay readable.
uint32_t crc32Of(std::string_view bytes) {
    return static_cast<uint32_t>(::crc32_z(
        ::crc32_z(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

std::string hex8(uint32_t value) {
    char out[9];
    std::snprintf(out, sizeof out, "%08x", static_cast<unsigned>(value));
    return std::string(out, 8);
}

// Exactly eight lowercase hex digits, as hex8 writes them.
std::optional<uint32_t> parseHex8(std::string_view text) {
    if (text.size() != 8) return std::nullopt;
    uint32_t value = 0;
    for (char ch : text) {
        int digit;
        if (ch >= '0' && ch <= '9') {
            digit = ch - '0';
        } else if (ch >= 'a' && ch <= 'f') {
            digit = ch - 'a' + 10;
        } else {
            return std::nullopt;
        }
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    return value;
}

// ---- decoding -----------------------------------------------------------------------------

// Reads the file front to back; every read checks what is left, so no content can make
// it step past the end.
class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    size_t position() const { return pos_; }
    bool atEnd() const { return pos_ == bytes_.size(); }

    std::optional<std::string_view> take(size_t count) {
        if (count > bytes_.size() - pos_) return std::nullopt;
        std::string_view piece = bytes_.substr(pos_, count);
        pos_ += count;
        return piece;
    }

    // The bytes up to `end`, which is consumed; nullopt when it does not come.
    std::optional<std::string_view> takeUntil(char end) {
        size_t found = bytes_.find(end, pos_);
        if (found == std::string_view::npos) return std::nullopt;
        std::string_view piece = bytes_.substr(pos_, found - pos_);
        pos_ = found + 1;
        return piece;
    }

    std::optional<size_t> takeCount(char end) {
        auto token = takeUntil(end);
        // Only the canonical form encode writes: digits, no sign, no leading zero.
        if (!token || token->empty() || token->front() == '-') return std::nullopt;
        if (token->size() > 1 && token->front() == '0') return std::nullopt;
        auto value = common::parseInteger(*token);
        if (!value || *value < 0) return std::nullopt;
        return static_cast<size_t>(*value);
    }

  private:
    std::string_view bytes_;
    size_t pos_ = 0;
};

// One "t"/"f" record after its tag and space; false when it is malformed.
bool readEntry(Reader& in, char tag, SettingsStore::Entries& out) {
    auto keySize = in.takeCount(' ');
    auto valueSize = in.takeCount('\n');
    if (!keySize || !valueSize) return false;
    auto key = in.take(*keySize);
    auto value = in.take(*valueSize);
    auto newline = in.take(1);
    if (!key || !value || !newline || *newline != "\n") return false;
    if (out.find(*key) != out.end()) return false;  // never written twice by encode
    if (tag == 't') {
        out.emplace(std::string(*key), std::string(*value));
        return true;
    }
    auto bits = parseHex8(*value);
    if (!bits) return false;
    out.emplace(std::string(*key), std::bit_cast<float>(*bits));
    return true;
}

bool readTrailer(Reader& in, std::string_view bytes, size_t trailerStart,
                 const SettingsStore::Entries& entries) {
    auto count = in.takeCount(' ');
    auto checksum = in.takeUntil('\n');
    if (!count || !checksum || !in.atEnd()) return false;
    if (*count != entries.size()) return false;
    auto stored = parseHex8(*checksum);
    return stored && *stored == crc32Of(bytes.substr(0, trailerStart));
}

}  // namespace

std::string SettingsStore::encode(const Entries& entries) {
    std::string out(fileHeader);
    for (const auto& [key, value] : entries) {
        const std::string* text = std::get_if<std::string>(&value);
        std::string body = text ? *text : hex8(std::bit_cast<uint32_t>(std::get<float>(value)));
        out += text ? "t " : "f ";
        out += std::to_string(key.size()) + ' ' + std::to_string(body.size()) + '\n';
        out += key;
        out += body;
        out += '\n';
    }
    uint32_t checksum = crc32Of(out);
    out += "end " + std::to_string(entries.size()) + ' ' + hex8(checksum) + '\n';
    return out;
}

std::optional<SettingsStore::Entries> SettingsStore::decode(std::string_view bytes) {
    if (!bytes.starts_with(fileHeader)) return std::nullopt;
    Reader in(bytes);
    in.take(fileHeader.size());
    Entries entries;
    for (;;) {
        size_t recordStart = in.position();
        auto tag = in.takeUntil(' ');
        if (!tag) return std::nullopt;
        if (*tag == "end") {
            if (!readTrailer(in, bytes, recordStart, entries)) return std::nullopt;
            return entries;
        }
        if (*tag != "t" && *tag != "f") return std::nullopt;
        if (!readEntry(in, tag->front(), entries)) return std::nullopt;
    }
}

}  // namespace engine

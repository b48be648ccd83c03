// Any bytes as the settings store's file: refused, or read as entries that write back to a
// file which reads as the same entries (floats to the bit, NaNs included). Each input is
// also read with its last line's checksum made right, so that mutations get past it into
// the entries.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/settings_store.h"

namespace {

using engine::SettingsStore;

bool sameBits(const SettingsStore::Value& a, const SettingsStore::Value& b) {
    if (a.index() != b.index()) return false;
    if (const auto* text = std::get_if<std::string>(&a)) return *text == std::get<std::string>(b);
    const float x = std::get<float>(a), y = std::get<float>(b);
    return std::memcmp(&x, &y, sizeof x) == 0;
}

bool sameEntries(const SettingsStore::Entries& a, const SettingsStore::Entries& b) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (i->first != j->first || !sameBits(i->second, j->second)) return false;
    return true;
}

// The bytes with the eight hex digits that end their last line replaced by the CRC-32 of
// everything before that line, as the writer puts it.
std::string withRightChecksum(std::string bytes) {
    if (bytes.size() < 10 || bytes.back() != '\n') return bytes;
    const size_t lineStart = bytes.rfind('\n', bytes.size() - 2) + 1;  // npos + 1 == 0
    const size_t digits = bytes.size() - 9;
    if (digits < lineStart) return bytes;
    const uInt before = static_cast<uInt>(lineStart);
    char hex[9];
    std::snprintf(
        hex, sizeof hex, "%08lx",
        ::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), before));
    bytes.replace(digits, 8, hex);
    return bytes;
}

void readBack(std::string_view bytes) {
    auto entries = SettingsStore::decode(bytes);
    if (!entries) return;
    auto again = SettingsStore::decode(SettingsStore::encode(*entries));
    if (!again || !sameEntries(*again, *entries)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    readBack(bytes);
    readBack(withRightChecksum(bytes));
    return 0;
}

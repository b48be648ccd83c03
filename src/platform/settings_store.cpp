// The settings store's file and its atomic replacement.
//
// File layout (all numbers decimal, the float bits hexadecimal):
//   kuzo-settings 1\n
//   t <key bytes> <text bytes>\n<key><text>\n        one per text entry
//   f <key bytes> 8\n<key><8 hex digits of the bits>\n one per float entry
//   end <entry count> <crc32 of every byte before this line, 8 hex digits>\n
// Length framing keeps any byte (newline, NUL, quote) in keys and texts; the bit pattern
// keeps floats exact (-0, NaN payloads included); the checksum and the final line make a
// truncated, altered or foreign file unreadable rather than half-read.
#include "platform/settings_store.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/text.h"
#include "platform/log.h"

namespace engine {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view fileHeader = "kuzo-settings 1\n";
// A settings file is a few kilobytes; anything far larger is not ours and is not read
// into memory.
constexpr uintmax_t maxFileBytes = 64u << 20;

// ---- checksum ---------------------------------------------------------------------------

constexpr std::array<uint32_t, 256> makeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

uint32_t crc32(std::string_view bytes) {
    static constexpr auto table = makeCrcTable();
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) c = table[(c ^ b) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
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
    return stored && *stored == crc32(bytes.substr(0, trailerStart));
}

// ---- disk -------------------------------------------------------------------------------

std::optional<std::string> readWholeFile(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    char buffer[16384];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 || bytes.size() + static_cast<size_t>(got) > maxFileBytes) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return bytes;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(put));
    }
    return true;
}

// The rename is only durable once the directory entry itself is on disk.
bool syncDirectory(const fs::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

fs::path directoryOf(const fs::path& file) {
    fs::path dir = file.parent_path();
    return dir.empty() ? fs::path(".") : dir;
}

fs::path temporaryName(const fs::path& file, pid_t pid) {
    fs::path temp = file;
    temp += ".tmp-" + std::to_string(pid);
    return temp;
}

// A writer killed between creating its temporary file and the rename leaves the
// temporary behind; remove those whose process is gone (a live one may be mid-write).
void removeStaleTemporaries(const fs::path& file) {
    const std::string prefix = file.filename().string() + ".tmp-";
    std::error_code ec;
    for (fs::directory_iterator it(directoryOf(file), ec), end; !ec && it != end;
         it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (!name.starts_with(prefix)) continue;
        auto pid = common::parseInteger(std::string_view(name).substr(prefix.size()));
        if (!pid || *pid <= 0 || *pid > INT32_MAX) continue;
        if (::kill(static_cast<pid_t>(*pid), 0) == 0 || errno != ESRCH) continue;
        std::error_code ignored;
        fs::remove(it->path(), ignored);
    }
}

std::string errnoText() {
    return std::strerror(errno);
}

// Writes `bytes` as `file` so that a crash at any moment leaves either the old file or
// the new one: a private temporary file in the same directory, synced, renamed over.
// Returns "" on success, else what failed.
std::string replaceFileAtomically(const fs::path& file, std::string_view bytes) {
    fs::path dir = directoryOf(file);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return "cannot create " + dir.string() + ": " + ec.message();

    fs::path temp = temporaryName(file, ::getpid());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return "cannot create " + temp.string() + ": " + errnoText();
    bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
    std::string failure = written ? "" : "cannot write " + temp.string() + ": " + errnoText();
    if (::close(fd) != 0 && written) failure = "cannot close " + temp.string() + ": " + errnoText();
    if (failure.empty() && ::rename(temp.c_str(), file.c_str()) != 0) {
        failure = "cannot rename onto " + file.string() + ": " + errnoText();
    }
    if (!failure.empty()) {
        ::unlink(temp.c_str());
        return failure;
    }
    if (!syncDirectory(dir)) return "cannot sync " + dir.string() + ": " + errnoText();
    return "";
}

// A free name file + ".broken-<unix time>" (with "-2", "-3"... if that is taken, so an
// earlier broken file is never overwritten).
fs::path brokenName(const fs::path& file) {
    std::string base = file.string() + ".broken-" + std::to_string(std::time(nullptr));
    fs::path candidate = base;
    std::error_code ec;
    for (int n = 2; fs::symlink_status(candidate, ec).type() != fs::file_type::not_found; ++n) {
        candidate = base + "-" + std::to_string(n);
    }
    return candidate;
}

void setAside(const fs::path& file, std::string_view reason) {
    fs::path aside = brokenName(file);
    std::error_code ec;
    fs::rename(file, aside, ec);
    std::string message =
        "settings: " + file.string() + " is unreadable (" + std::string(reason) + "); ";
    if (ec) {
        message += "could not set it aside (" + ec.message() + "); ";
    } else {
        message += "set aside as " + aside.string() + "; ";
    }
    logWarn(message + "starting with an empty store");
}

}  // namespace

// ---- encoding -----------------------------------------------------------------------------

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
    uint32_t checksum = crc32(out);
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

// ---- the store ----------------------------------------------------------------------------

SettingsStore::SettingsStore(fs::path file) : file_(std::move(file)) {
    load();
}

SettingsStore SettingsStore::inMemory() {
    return SettingsStore();
}

void SettingsStore::load() {
    removeStaleTemporaries(file_);
    std::error_code ec;
    fs::file_status status = fs::status(file_, ec);
    if (status.type() == fs::file_type::not_found) return;  // a first start
    if (status.type() != fs::file_type::regular) {
        setAside(file_, ec ? ec.message() : "not a regular file");
        return;
    }
    std::optional<std::string> bytes = readWholeFile(file_);
    if (!bytes) {
        setAside(file_, "cannot read it, or it is too large");
        return;
    }
    std::optional<Entries> entries = decode(*bytes);
    if (!entries) {
        setAside(file_, bytes->empty() ? "empty file" : "damaged or not a settings file");
        return;
    }
    values_ = std::move(*entries);
}

void SettingsStore::persist() const {
    if (file_.empty()) return;
    std::string failure = replaceFileAtomically(file_, encode(values_));
    if (!failure.empty()) logError("settings: write failed, kept in memory only: " + failure);
}

std::string SettingsStore::getText(std::string_view key, std::string_view fallback) const {
    auto found = values_.find(key);
    if (found == values_.end()) return std::string(fallback);
    const std::string* text = std::get_if<std::string>(&found->second);
    return text ? *text : std::string(fallback);
}

float SettingsStore::getFloat(std::string_view key, float fallback) const {
    auto found = values_.find(key);
    if (found == values_.end()) return fallback;
    const float* number = std::get_if<float>(&found->second);
    return number ? *number : fallback;
}

bool SettingsStore::hasKey(std::string_view key) const {
    return values_.find(key) != values_.end();
}

void SettingsStore::setText(std::string_view key, std::string_view value) {
    values_.insert_or_assign(std::string(key), std::string(value));
    persist();
}

void SettingsStore::setFloat(std::string_view key, float value) {
    values_.insert_or_assign(std::string(key), value);
    persist();
}

void SettingsStore::setValues(const Entries& changes) {
    if (changes.empty()) return;
    for (const auto& [key, value] : changes) values_.insert_or_assign(key, value);
    persist();
}

void SettingsStore::deleteKey(std::string_view key) {
    auto found = values_.find(key);
    if (found == values_.end()) return;  // nothing changes, nothing to write
    values_.erase(found);
    persist();
}

fs::path SettingsStore::defaultDataDir() {
    // Relative values are ignored, as the XDG rules ask: they would depend on the
    // working directory.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return fs::path(xdg) / "kuzo";
    const char* home = std::getenv("HOME");
    if (home && home[0] != '\0') return fs::path(home) / ".local/share/kuzo";
    return fs::path("kuzo-data");
}

}  // namespace engine

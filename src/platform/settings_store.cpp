// The settings store: the entries in memory, loaded from and written through to its file
// (settings_format.cpp for the bytes, settings_file.h for the disk).
#include "platform/settings_store.h"

#include <cstdlib>

#include "platform/log.h"
#include "platform/settings_file.h"

namespace engine {
namespace fs = std::filesystem;
using settings_file::readWholeFile;
using settings_file::removeStaleTemporaries;
using settings_file::replaceFileAtomically;
using settings_file::setAside;

SettingsStore::SettingsStore(fs::path file) : file_(std::move(file)) {
    load();
}

// The default constructor skips load and leaves file_ empty, which is what makes persist return
// without writing.
SettingsStore SettingsStore::inMemory() {
    return SettingsStore();
}

// Fills values_ only from a file that decodes whole; on every other path the map stays empty. A
// bad file is moved away first, so the next write does not replace it.
void SettingsStore::load() {
    removeStaleTemporaries(file_);
    std::error_code ec;
    fs::file_status status = fs::status(file_, ec);
    if (status.type() == fs::file_type::not_found) return;  // a first start
    if (status.type() != fs::file_type::regular) {
        // A failed status call also lands here, with its reason in ec; a directory, for instance,
        // leaves ec clear and gets the fixed text.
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

// Rewrites the whole file from values_ each time. After a failed write, the next one that succeeds
// therefore also stores the earlier change.
void SettingsStore::persist() const {
    if (file_.empty()) return;
    std::string failure = replaceFileAtomically(file_, encode(values_));
    if (!failure.empty()) logError("settings: write failed, kept in memory only: " + failure);
}

std::string SettingsStore::getText(std::string_view key, std::string_view fallback) const {
    auto found = values_.find(key);
    if (found == values_.end()) return std::string(fallback);
    // The key may hold a float: after setFloat("a", 1), getText("a", "x") gives "x" although
    // hasKey("a") is true.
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

// Replaces an old value of either type, and writes the file even when the value is unchanged.
void SettingsStore::setText(std::string_view key, std::string_view value) {
    values_.insert_or_assign(std::string(key), std::string(value));
    persist();
}

void SettingsStore::setFloat(std::string_view key, float value) {
    values_.insert_or_assign(std::string(key), value);
    persist();
}

// Merges into the store: keys not named in `changes` keep their values. The single persist after
// the loop is what keeps the group together on disk.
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
    // With XDG_DATA_HOME=/data this gives /data/kuzo; with "data" it falls through to HOME, and
    // HOME=/home/u gives /home/u/.local/share/kuzo.
    if (xdg && xdg[0] == '/') return fs::path(xdg) / "kuzo";
    const char* home = std::getenv("HOME");
    if (home && home[0] != '\0') return fs::path(home) / ".local/share/kuzo";
    return fs::path("kuzo-data");
}

}  // namespace engine

// The persistent key-value settings store: texts and 32-bit floats by key, kept in one
// file. Every write is on disk (temporary file, flush, rename) before the call returns,
// so the file always holds either the state before or the state after a write.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace engine {

class SettingsStore {
  public:
    using Value = std::variant<std::string, float>;
    using Entries = std::map<std::string, Value, std::less<>>;

    // Opens (or starts) the store kept in `file`. A file that cannot be read is renamed
    // aside (file + ".broken-<time>") with a warning in the log and the store starts
    // empty. Never throws.
    explicit SettingsStore(std::filesystem::path file);

    // A store that lives only in memory (tests, simulations that persist nothing).
    static SettingsStore inMemory();

    // Reads give the default when the key is absent or holds the other type.
    std::string getText(std::string_view key, std::string_view fallback = "") const;
    float getFloat(std::string_view key, float fallback = 0.0f) const;
    bool hasKey(std::string_view key) const;

    // Writes take effect for the next read at once and are on disk before returning.
    // A failed disk write is logged; the value stays in memory.
    void setText(std::string_view key, std::string_view value);
    void setFloat(std::string_view key, float value);
    void deleteKey(std::string_view key);
    // Several keys in one write: after a crash the file holds all of them or none.
    void setValues(const Entries& changes);

    const std::filesystem::path& file() const { return file_; }

    // The default location: $XDG_DATA_HOME/kuzo (or ~/.local/share/kuzo, or ./kuzo-data
    // when there is no home) unless overridden by the caller's data directory.
    static std::filesystem::path defaultDataDir();
    static constexpr const char* fileName = "settings.kuzo";

    // The store file's bytes for a set of entries, and back. decode accepts only what
    // encode wrote, whole: anything truncated, altered or foreign gives nullopt.
    static std::string encode(const Entries& entries);
    static std::optional<Entries> decode(std::string_view bytes);

  private:
    SettingsStore() = default;
    void load();
    void persist() const;

    std::filesystem::path file_;  // empty for an in-memory store
    Entries values_;
};

}  // namespace engine

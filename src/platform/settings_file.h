// The settings store's file on disk: read whole, replaced atomically, set aside when it is
// broken, and the temporaries of writers that died cleaned up. Only the store uses it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace engine::settings_file {

// The whole file; nullopt when it cannot be read or is far larger than a settings file.
std::optional<std::string> readWholeFile(const std::filesystem::path& file);

// Writes `bytes` as `file` so that a crash at any moment leaves either the old file or
// the new one. Returns "" on success, else what failed.
std::string replaceFileAtomically(const std::filesystem::path& file, std::string_view bytes);

// Removes the temporaries a writer killed mid-write left behind (those whose process is gone).
void removeStaleTemporaries(const std::filesystem::path& file);

// A free name file + ".broken-<unix time>" (with "-2", "-3"... if that is taken), so a
// broken file set aside never overwrites an earlier one.
std::filesystem::path brokenName(const std::filesystem::path& file);

// Renames a broken file aside (under brokenName) and logs why.
void setAside(const std::filesystem::path& file, std::string_view reason);

}  // namespace engine::settings_file

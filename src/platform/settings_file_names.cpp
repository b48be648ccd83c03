// The name a broken settings file is set aside under, the same on a disk and in the browser.
#include <ctime>
#include <string>

#include "platform/settings_file.h"

namespace engine::settings_file {
namespace fs = std::filesystem;

fs::path brokenName(const fs::path& file) {
    std::string base = file.string() + ".broken-" + std::to_string(std::time(nullptr));
    fs::path candidate = base;
    std::error_code ec;
    for (int n = 2; fs::symlink_status(candidate, ec).type() != fs::file_type::not_found; ++n) {
        candidate = base + "-" + std::to_string(n);
    }
    return candidate;
}

}  // namespace engine::settings_file

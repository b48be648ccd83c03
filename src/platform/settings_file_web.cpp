// The settings file in the browser. The file lives in memory under a directory mounted on
// IndexedDB (browser_storage.h): it is replaced there by a rename, as on a disk, and each
// replacement then goes to IndexedDB in one transaction, so the stored copy is always
// either the old file or the new one. A write that comes while one is on its way waits and
// goes after it with the latest state.
#include <emscripten.h>

#include <cstdint>
#include <fstream>
#include <sstream>

#include "platform/browser_storage.h"
#include "platform/log.h"
#include "platform/settings_file.h"

namespace engine {
namespace {

bool mounted = false;
bool syncing = false;
bool syncAgain = false;
std::function<void()> onMounted;

void startSync();

}  // namespace
}  // namespace engine

extern "C" {
// Called by the page's script when an IndexedDB transfer ends.
EMSCRIPTEN_KEEPALIVE void kuzo_storage_loaded(int failed) {
    if (failed)
        engine::logWarn("settings: the browser's storage could not be read; starting empty");
    engine::mounted = true;
    if (auto ready = std::exchange(engine::onMounted, nullptr)) ready();
}
EMSCRIPTEN_KEEPALIVE void kuzo_storage_written(int failed) {
    if (failed) engine::logWarn("settings: the browser's storage refused a write");
    engine::syncing = false;
    if (std::exchange(engine::syncAgain, false)) engine::startSync();
}
}

// clang-format off
EM_JS(void, kuzo_js_mount, (const char* dir), {
    var path = UTF8ToString(dir);
    try {
        FS.mkdir(path);
    } catch (e) {
    }
    FS.mount(IDBFS, {}, path);
    FS.syncfs(
        true, function(err) { _kuzo_storage_loaded(err ? 1 : 0); });
});

EM_JS(void, kuzo_js_sync, (), {
    FS.syncfs(
        false, function(err) { _kuzo_storage_written(err ? 1 : 0); });
});
// clang-format on

namespace engine {
namespace {

void startSync() {
    if (!mounted) return;
    if (syncing) {
        syncAgain = true;
        return;
    }
    syncing = true;
    kuzo_js_sync();
}

}  // namespace

namespace browser_storage {

void mountPersistent(const std::string& dir, std::function<void()> ready) {
    onMounted = std::move(ready);
    kuzo_js_mount(dir.c_str());
}

bool writing() {
    return syncing || syncAgain;
}

}  // namespace browser_storage

namespace settings_file {
namespace fs = std::filesystem;
namespace {

constexpr uintmax_t maxFileBytes = 64u << 20;

fs::path temporaryName(const fs::path& file) {
    fs::path temp = file;
    temp += ".tmp";
    return temp;
}

}  // namespace

std::optional<std::string> readWholeFile(const fs::path& file) {
    std::error_code ec;
    auto size = fs::file_size(file, ec);
    if (ec || size > maxFileBytes) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

// One page writes at a time, so a temporary left behind is a write cut short.
void removeStaleTemporaries(const fs::path& file) {
    std::error_code ignored;
    fs::remove(temporaryName(file), ignored);
}

std::string replaceFileAtomically(const fs::path& file, std::string_view bytes) {
    std::error_code ec;
    fs::path dir = file.parent_path();
    if (!dir.empty()) fs::create_directories(dir, ec);
    if (ec) return "cannot create " + dir.string() + ": " + ec.message();
    fs::path temp = temporaryName(file);
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            fs::remove(temp, ec);
            return "cannot write " + temp.string();
        }
    }
    fs::rename(temp, file, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return "cannot rename onto " + file.string() + ": " + ec.message();
    }
    startSync();
    return "";
}

void setAside(const fs::path& file, std::string_view reason) {
    fs::path aside = brokenName(file);
    std::error_code ec;
    fs::rename(file, aside, ec);
    logWarn("settings: " + file.string() + " is unreadable (" + std::string(reason) + "); " +
            (ec ? "could not set it aside; " : "set aside as " + aside.string() + "; ") +
            "starting with an empty store");
    startSync();
}

}  // namespace settings_file
}  // namespace engine

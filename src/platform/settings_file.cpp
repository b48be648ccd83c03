// The settings file on disk. Plain POSIX calls: the rename is what makes a write atomic,
// and the syncs are what make it durable.
#include "platform/settings_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "common/text.h"
#include "platform/log.h"

namespace engine::settings_file {
namespace fs = std::filesystem;
namespace {

// A settings file is a few kilobytes; anything far larger is not ours and is not read
// into memory.
constexpr uintmax_t maxFileBytes = 64u << 20;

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

std::string errnoText() {
    return std::strerror(errno);
}

}  // namespace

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

}  // namespace engine::settings_file

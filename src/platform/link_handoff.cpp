/*
 * Passes one line of text from a second process to the first over a Unix stream socket. Both sides
 * derive the same socket path from the data directory; the sender connects, writes the link and a
 * line end, and the listener accepts on its own thread, checks the text again and calls deliver_.
 * That thread reads fd_ and deliver_ without a lock: they are set before it starts, and fd_ is
 * closed only after it is joined. Only stopping_ changes while it runs, and it is atomic.
 */
#include "platform/link_handoff.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "platform/log.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// A directory only this user may enter, created when missing.
bool isPrivateDirectory(const fs::path& dir) {
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0) {
        if (::mkdir(dir.c_str(), 0700) != 0) return false;
        if (::lstat(dir.c_str(), &info) != 0) return false;
    }
    // lstat() does not follow a symbolic link, so a link to a directory is refused here. Any group
    // or other permission bit fails too: 0700 passes, 0750 does not.
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

fs::path runtimeDirectory() {
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir) {
        if (isPrivateDirectory(dir)) return dir;
    }
    fs::path fallback = fs::temp_directory_path() / ("kuzo-" + std::to_string(::getuid()));
    return isPrivateDirectory(fallback) ? fallback : fs::path();
}

bool addressOf(const fs::path& socket, sockaddr_un& address) {
    std::string path = socket.string();
    // The path must leave room for its terminating zero, which the copy below includes.
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A connected socket to whoever listens at `socket`, or -1.
int connectTo(const fs::path& socket) {
    sockaddr_un address{};
    if (!addressOf(socket, address)) return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool isLinkText(std::string_view text) {
    if (text.empty() || text.size() > LinkListener::maxLinkBytes) return false;
    // The line end is refused as well, so a link cannot contain the mark that ends it on the
    // socket.
    for (char c : text)
        if (c <= ' ' || c > '~') return false;
    return true;
}

fs::path linkSocketPath(const fs::path& dataDir) {
    fs::path dir = runtimeDirectory();
    if (dir.empty()) return {};
    std::error_code ec;
    // Resolves links and dots so that two spellings of one directory give the same socket name,
    // also when the directory does not exist yet. On an error the path is used as given.
    fs::path canonical = fs::weakly_canonical(dataDir, ec);
    size_t hash = std::hash<std::string>{}((ec ? dataDir : canonical).string());
    char name[64];
    std::snprintf(name, sizeof name, "kuzo-%016zx.sock", hash);
    return dir / name;
}

bool handOverLink(const fs::path& socket, const std::string& link) {
    if (!isLinkText(link)) return false;
    int fd = connectTo(socket);
    if (fd < 0) return false;
    std::string message = link + "\n";
    size_t sent = 0;
    while (sent < message.size()) {
        // send() may take only part of the message, hence the loop. MSG_NOSIGNAL makes a closed
        // peer an error here instead of a signal that ends the process.
        ssize_t n = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    ::close(fd);
    return sent == message.size();
}

LinkListener::LinkListener(fs::path socket, std::function<void(std::string)> deliver)
    : socket_(std::move(socket)), deliver_(std::move(deliver)) {
    sockaddr_un address{};
    if (!addressOf(socket_, address)) return;
    // Someone answering there is a running game: leave it be.
    if (int other = connectTo(socket_); other >= 0) {
        ::close(other);
        return;
    }
    ::unlink(socket_.c_str());  // the file of a game that died
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 8) != 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    // Started last, when fd_ is listening; each earlier return leaves fd_ at -1 and no thread to
    // join.
    thread_ = std::thread([this] { run(); });
}

LinkListener::~LinkListener() {
    stopping_ = true;
    // Joined before the socket is closed, so run() never polls a closed descriptor. deliver_ must
    // not destroy the listener, as the thread would then join itself.
    if (thread_.joinable()) thread_.join();
    // A listener that gave way to a running game has no descriptor and must leave that game's
    // socket file alone.
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(socket_.c_str());
    }
}

void LinkListener::run() {
    while (!stopping_) {
        pollfd waiting{fd_, POLLIN, 0};
        // The 100 ms timeout lets the loop notice stopping_ when nobody connects.
        if (::poll(&waiting, 1, 100) <= 0) continue;
        int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        receiveFrom(client);
        ::close(client);
    }
}

// One link per connection, ended by a line end or the close; bounded in size and time.
void LinkListener::receiveFrom(int client) {
    std::string link;
    // Only waits without data count as idle, so 20 of them allow about two seconds of silence in
    // total.
    for (int idle = 0; idle < 20 && link.size() <= maxLinkBytes && !stopping_;) {
        pollfd waiting{client, POLLIN, 0};
        if (::poll(&waiting, 1, 100) <= 0) {
            ++idle;
            continue;
        }
        char buffer[1024];
        ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        link.append(buffer, static_cast<size_t>(n));
        if (link.find('\n') != std::string::npos) break;
    }
    // Without a line end find() returns npos and the whole text is kept; anything after the first
    // line is dropped.
    link = link.substr(0, link.find('\n'));
    if (!isLinkText(link)) {
        logWarn("a link handed over was not a link; ignored");
        return;
    }
    logInfo("link handed over by a second start");
    deliver_(std::move(link));
}

}  // namespace engine

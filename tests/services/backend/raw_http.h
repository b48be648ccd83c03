// A bare TCP client for sending exactly the bytes a test wants, however wrong they are.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>

namespace backend::testing {

class RawConnection {
  public:
    explicit RawConnection(unsigned short port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ >= 0 &&
            ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~RawConnection() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return fd_ >= 0; }

    // False once the peer no longer takes bytes (it may have answered and closed).
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) return false;
            bytes.remove_prefix(static_cast<size_t>(sent));
        }
        return true;
    }

    // Reads until the peer closes, or until `until` returns true for what has arrived;
    // gives up after `limit` without news (a test bound, not a timing).
    template <class Done>
    std::string readUntil(Done until, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::string received;
        char chunk[16384];
        while (!until(received)) {
            pollfd waiting{fd_, POLLIN, 0};
            if (::poll(&waiting, 1, static_cast<int>(limit.count())) <= 0) break;
            ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
            if (got <= 0) {
                closedByPeer_ = got == 0;
                break;
            }
            received.append(chunk, static_cast<size_t>(got));
        }
        return received;
    }
    std::string readToEnd() {
        return readUntil([](const std::string&) { return false; });
    }
    // One whole answer with a Content-Length, on a kept-alive connection.
    std::string readAnswer() {
        return readUntil([](const std::string& text) {
            size_t end = text.find("\r\n\r\n");
            size_t length = text.find("Content-Length: ");
            if (end == std::string::npos || length == std::string::npos) return false;
            return text.size() >= end + 4 + std::stoul(text.substr(length + 16));
        });
    }
    bool closedByPeer() const { return closedByPeer_; }

  private:
    int fd_ = -1;
    bool closedByPeer_ = false;
};

// The status code of an HTTP answer, 0 when there is none.
inline int statusOf(const std::string& answer) {
    if (answer.rfind("HTTP/1.", 0) != 0 || answer.size() < 12) return 0;
    return std::atoi(answer.substr(9, 3).c_str());
}

inline std::string bodyOf(const std::string& answer) {
    size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

}  // namespace backend::testing

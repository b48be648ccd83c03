// A tiny HTTP server on 127.0.0.1 that holds every request until the test releases it,
// then answers each with the same canned text: the backend as a slow network shows it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace client::testing {

// One thread accepts connections, and each connection gets its own thread that reads the request,
// waits for the release and answers. Several requests can therefore be held at once.
class HeldServer {
  public:
    explicit HeldServer(std::string body) : body_(std::move(body)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port is 0 and the system picks a free one, which getsockname then
        // reports.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 16);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started last, once the listener and port are set.
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    ~HeldServer() {
        // Must come before the joins: an answering thread still waiting for the release would
        // never end.
        release();
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        // Joined before the loop, because the accepting thread adds to that vector.
        acceptor_.join();
        for (auto& t : answering_) t.join();
    }

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Counts requests still being held too, so a test can wait for one to arrive before releasing
    // it.
    int received() const { return received_; }

    // Lets every held request, and every later one, be answered.
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        wake_.notify_all();
    }

  private:
    void acceptLoop() {
        while (!stopping_) {
            int connection = ::accept(listener_, nullptr, nullptr);
            if (connection < 0) return;
            answering_.emplace_back([this, connection] { answer(connection); });
        }
    }

    void answer(int connection) {
        std::string request;
        char buffer[4096];
        // A blank line ends the request's headers, which may arrive in several parts.
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, static_cast<size_t>(n));
        }
        ++received_;
        {
            std::unique_lock lock(mutex_);
            // The condition lets requests that come after the release pass without waiting.
            wake_.wait(lock, [this] { return released_; });
        }
        std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
            std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_;
        ::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::close(connection);
    }

    std::string body_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> received_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    // Guarded by the mutex and never set back to false.
    bool released_ = false;
    std::thread acceptor_;
    std::vector<std::thread> answering_;
};

}  // namespace client::testing

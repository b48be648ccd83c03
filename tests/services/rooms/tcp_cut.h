// A TCP relay on a free 127.0.0.1 port in front of a real server, which a test can cut (every
// connection through it ends, and new ones end at once) and mend: how one node alone loses
// its network to Redis while Redis and the other nodes stay up. Or freeze: the connections
// through it then carry nothing more either way but stay open, as a dead link with no RST
// looks to both ends, while new connections pass.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace roomtest {

class TcpCut {
  public:
    explicit TcpCut(unsigned short target) : target_(target) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = loopback(0);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 64);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~TcpCut() {
        stopping_ = true;
        thread_.join();
        for (auto [a, b] : pairs_) {
            close(a);
            close(b);
        }
        for (auto [a, b] : frozen_) {
            close(a);
            close(b);
        }
        close(listener_);
    }
    TcpCut(const TcpCut&) = delete;
    TcpCut& operator=(const TcpCut&) = delete;

    unsigned short port() const { return port_; }
    void cut() { cut_ = true; }
    void mend() { cut_ = false; }
    // Returns once the relay has stopped serving the connections it had.
    void freeze() {
        freeze_ = true;
        while (freeze_) std::this_thread::yield();
    }

  private:
    static sockaddr_in loopback(unsigned short port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        return address;
    }

    void run() {
        while (!stopping_) {
            if (cut_) dropAll();
            if (freeze_.exchange(false)) {
                frozen_.insert(frozen_.end(), pairs_.begin(), pairs_.end());
                pairs_.clear();
            }
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            for (auto [a, b] : pairs_) {
                fds.push_back({a, POLLIN, 0});
                fds.push_back({b, POLLIN, 0});
            }
            if (poll(fds.data(), fds.size(), 10) <= 0) continue;
            std::vector<std::pair<int, int>> kept;
            for (std::size_t i = 0; i < pairs_.size(); ++i) {
                auto [a, b] = pairs_[i];
                bool open = pass(fds[1 + 2 * i], a, b) && pass(fds[2 + 2 * i], b, a);
                if (open) {
                    kept.push_back(pairs_[i]);
                } else {
                    close(a);
                    close(b);
                }
            }
            pairs_.swap(kept);
            // Only after the pairs polled above: a new pair has no entry in fds yet.
            if (fds[0].revents & POLLIN) accept();
        }
    }

    void accept() {
        int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0) return;
        if (cut_) {
            close(client);
            return;
        }
        int server = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = loopback(target_);
        if (connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(client);
            close(server);
            return;
        }
        pairs_.emplace_back(client, server);
    }

    // Copies what `from` has to `to`; false once either side has ended.
    static bool pass(const pollfd& polled, int from, int to) {
        if (!(polled.revents & (POLLIN | POLLHUP | POLLERR))) return true;
        char buffer[16384];
        ssize_t n = read(from, buffer, sizeof buffer);
        if (n <= 0) return false;
        for (ssize_t sent = 0; sent < n;) {
            ssize_t w = send(to, buffer + sent, std::size_t(n - sent), MSG_NOSIGNAL);
            if (w <= 0) return false;
            sent += w;
        }
        return true;
    }

    void dropAll() {
        for (auto [a, b] : pairs_) {
            close(a);
            close(b);
        }
        pairs_.clear();
    }

    unsigned short target_;
    unsigned short port_ = 0;
    int listener_ = -1;
    std::vector<std::pair<int, int>> pairs_;   // (client, server), the relay thread's own
    std::vector<std::pair<int, int>> frozen_;  // open, never served again
    std::atomic<bool> cut_{false};
    std::atomic<bool> freeze_{false};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace roomtest

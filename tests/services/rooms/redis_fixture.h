// A throwaway redis-server on a free 127.0.0.1 port, with nothing kept on disk. Ready once it
// answers PING; stopped (and its data gone) when the fixture goes.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "services/rooms/redis_link.h"

namespace roomtest {

inline unsigned short freeLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

class RedisServer {
  public:
    RedisServer() : port_(freeLoopbackPort()) { start(); }
    ~RedisServer() { kill(); }

    // Ends the server at once, as a crash would: every connection to it breaks.
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // A new, empty server on the same port (after kill()); ready once it answers PING.
    void start() {
        pid_ = fork();
        if (pid_ == 0) {
            // Gone with the test, however the test ends; and off the test's own output.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            std::string port = std::to_string(port_);
            execlp("redis-server", "redis-server", "--port", port.c_str(), "--bind", "127.0.0.1",
                   "--save", "", "--appendonly", "no", "--loglevel", "warning",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!answersPing()) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                throw std::runtime_error("redis-server exited at start");
            }
            if (std::chrono::steady_clock::now() > deadline) {
                throw std::runtime_error("redis-server did not answer in time");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    RedisServer(const RedisServer&) = delete;
    RedisServer& operator=(const RedisServer&) = delete;

    rooms::redis::Address address() const { return {"127.0.0.1", port_}; }
    std::string url() const { return "redis://127.0.0.1:" + std::to_string(port_); }

  private:
    bool answersPing() const {
        try {
            rooms::redis::Connection connection(address());
            return connection.command({"PING"}).text == "PONG";
        } catch (const std::exception&) {
            return false;
        }
    }

    unsigned short port_;
    pid_t pid_ = -1;
};

}  // namespace roomtest

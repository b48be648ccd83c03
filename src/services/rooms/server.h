// kuzo-rooms: WebSocket sessions on one port, plus "GET /healthz". The Beast machinery
// stays in server.cpp; this header is all that the program and the tests see.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "services/rooms/config.h"

namespace rooms {

struct ServerStats {
    std::size_t connections = 0;
    std::size_t rooms = 0;
    std::uint64_t calls = 0;
};

class Server {
  public:
    explicit Server(ServerConfig config);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds and listens; throws std::runtime_error when the address cannot be used.
    void start();
    // The bound port (the chosen one when the configured port is 0), after start().
    unsigned short port() const;
    std::string host() const;

    // Runs the network threads until the server has stopped. SIGTERM and SIGINT start a
    // graceful shutdown when handleSignals is true.
    void run(bool handleSignals);

    // Thread-safe. Stops accepting, tells every client "shutdown", closes the connections
    // cleanly and returns from run() once they are closed or the drain time is over.
    void shutdown();

    ServerStats stats() const;

    class Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace rooms

// A thin, synchronous hiredis connection, and a subscriber that reads one channel on its
// own thread. Only kuzo-rooms' cluster code uses them; no hiredis type leaves these files.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace rooms::redis {

// Where a Redis server listens, read from "redis://HOST:PORT" (port 6379 when left out).
struct Address {
    std::string host;
    int port = 6379;
};
std::optional<Address> parseAddress(const std::string& url);

// A reply, copied out of hiredis's own object.
struct Reply {
    enum class Kind { nil, integer, text, status, error, array };
    Kind kind = Kind::nil;
    long long integer = 0;
    std::string text;  // text, status and error replies
    std::vector<Reply> elements;

    bool isError() const { return kind == Kind::error; }
};

// One connection; thread-safe (one command at a time). Throws std::runtime_error when the
// connection fails or breaks; a Redis error reply is a Reply, not an exception.
class Connection {
  public:
    explicit Connection(const Address& address);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Reply command(const std::vector<std::string>& args);
    // Sends every command, then reads every reply: one round trip for the lot.
    std::vector<Reply> pipeline(const std::vector<std::vector<std::string>>& commands);

  private:
    struct Context;
    std::mutex mutex_;
    std::unique_ptr<Context> context_;
};

// Publishes from a queue on its own thread, in the order queued, many to a round trip.
class Publisher {
  public:
    explicit Publisher(const Address& address);
    ~Publisher();
    // Thread-safe; never blocks on the network.
    void publish(std::string channel, std::string message);

  private:
    void run();

    Connection connection_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::pair<std::string, std::string>> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

// Subscribes to one channel and hands each message to the handler on its own thread.
class Subscriber {
  public:
    using Handler = std::function<void(const std::string& message)>;
    // Returns once the subscription is confirmed, so nothing published after is missed.
    Subscriber(const Address& address, const std::string& channel, Handler handler);
    ~Subscriber();

  private:
    void run();

    struct Context;
    std::unique_ptr<Context> context_;
    Handler handler_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace rooms::redis

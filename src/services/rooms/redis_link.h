// A thin, synchronous hiredis connection, and a subscriber that reads one channel on its
// own thread. Only kuzo-rooms' cluster code uses them; no hiredis type leaves these files.
//
// Redis may go away and come back (a restart, a network cut): each of them connects again
// by itself, with a growing pause between attempts, so a node that lost Redis serves its
// lobby again once Redis is back, without a restart.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/backoff.h"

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

// How long a connection attempt and a command's answer may take before Redis counts as
// unreachable: callers hold the lobby's lock across a command.
inline constexpr std::chrono::milliseconds connectTimeout{1000};
inline constexpr std::chrono::milliseconds commandTimeout{2000};

// One connection; thread-safe (one command at a time). Throws std::runtime_error when the
// connection fails or breaks; a Redis error reply is a Reply, not an exception. The first
// connection is made by the constructor (it throws when Redis is unreachable); after a break,
// a command connects again, but not before the pause since the last failed attempt is over
// (meanwhile it throws at once). A failed command is never sent again: it may have run.
class Connection {
  public:
    explicit Connection(const Address& address);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Reply command(const std::vector<std::string>& args);
    // Sends every command, then reads every reply: one round trip for the lot.
    std::vector<Reply> pipeline(const std::vector<std::vector<std::string>>& commands);
    // The same; when it throws, `replies` holds the answers read before the break (the
    // commands answered for sure).
    void pipeline(const std::vector<std::vector<std::string>>& commands,
                  std::vector<Reply>& replies);

  private:
    struct Context;
    void connectIfBroken();

    Address address_;
    std::mutex mutex_;
    std::unique_ptr<Context> context_;  // null while broken
    common::GrowingPause pause_{std::chrono::milliseconds(50), std::chrono::milliseconds(1000)};
    std::chrono::steady_clock::time_point nextAttempt_{};
};

// Publishes from a queue on its own thread, in the order queued, many to a round trip.
// While Redis is away the queue waits (its oldest messages dropped past `maxQueued`) and
// goes out once a connection is back; pub/sub keeps nothing for a subscriber that is not
// there yet, so what the other nodes miss meanwhile is lost.
class Publisher {
  public:
    static constexpr std::size_t maxQueued = 100000;

    explicit Publisher(const Address& address);
    ~Publisher();
    // Thread-safe; never blocks on the network.
    void publish(std::string channel, std::string message);

  private:
    using Message = std::pair<std::string, std::string>;
    void run();
    // Sends the batch; the messages not surely sent are put back at the queue's front.
    bool send(std::vector<Message>& batch);

    Connection connection_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Message> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

// Subscribes to one channel and hands each message to the handler on its own thread. When
// the connection breaks it connects and subscribes again, pausing longer after each failed
// attempt, and then calls `resubscribed` on that thread: whatever was published in between
// was not received.
class Subscriber {
  public:
    using Handler = std::function<void(const std::string& message)>;
    // Returns once the subscription is confirmed, so nothing published after is missed.
    Subscriber(const Address& address, const std::string& channel, Handler handler,
               std::function<void()> resubscribed = {});
    ~Subscriber();

  private:
    struct Context;
    void run();
    std::unique_ptr<Context> connect();  // throws when Redis is unreachable
    void subscribe(Context& context);    // throws when Redis refuses or is silent
    // Connects and subscribes again; false when told to stop meanwhile.
    bool comeBack();

    Address address_;
    std::string channel_;
    Handler handler_;
    std::function<void()> resubscribed_;
    std::mutex mutex_;  // guards context_ against the destructor's shutdown
    std::condition_variable wake_;
    std::unique_ptr<Context> context_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace rooms::redis

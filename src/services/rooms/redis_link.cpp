/*
 * Talks to Redis over blocking hiredis connections in three ways: batches of commands answered in
 * order, a thread that drains a queue into PUBLISH commands, and a thread that hands the messages
 * of one channel to a callback. They share the helpers that connect, append and read, which throw
 * on a broken connection, while an error answered by Redis comes back as an ordinary reply. After
 * a failed exchange the context is dropped, because its replies can no longer be matched to
 * commands. Commands reconnect on the next call, the publisher requeues what was not confirmed,
 * and the subscriber reconnects and subscribes again before reading on.
 */
#include "services/rooms/redis_link.h"

#include <hiredis.h>
#include <sys/socket.h>

#include <charconv>
#include <iterator>
#include <stdexcept>

namespace rooms::redis {

namespace {

// Copies the whole tree, calling itself for array elements, so the hiredis reply can be freed
// right after. Texts are copied by length and may hold zero bytes. Other types, nil among them,
// keep the kind a new Reply starts with.
Reply copyReply(const redisReply* reply) {
    Reply copy;
    switch (reply->type) {
        case REDIS_REPLY_INTEGER:
            copy.kind = Reply::Kind::integer;
            copy.integer = reply->integer;
            break;
        case REDIS_REPLY_STRING:
            copy.kind = Reply::Kind::text;
            copy.text.assign(reply->str, reply->len);
            break;
        case REDIS_REPLY_STATUS:
            copy.kind = Reply::Kind::status;
            copy.text.assign(reply->str, reply->len);
            break;
        case REDIS_REPLY_ERROR:
            copy.kind = Reply::Kind::error;
            copy.text.assign(reply->str, reply->len);
            break;
        case REDIS_REPLY_ARRAY:
            copy.kind = Reply::Kind::array;
            for (std::size_t i = 0; i < reply->elements; ++i) {
                copy.elements.push_back(copyReply(reply->element[i]));
            }
            break;
        default:
            break;
    }
    return copy;
}

struct ReplyDeleter {
    void operator()(void* reply) const { freeReplyObject(reply); }
};
using OwnedReply = std::unique_ptr<void, ReplyDeleter>;

timeval timevalOf(std::chrono::milliseconds duration) {
    // The remainder is turned into microseconds: 1500 ms gives 1 s and 500000 µs.
    return {time_t(duration.count() / 1000), suseconds_t(duration.count() % 1000 * 1000)};
}

// The caller owns the returned context and must free it with redisFree; here that is done by
// wrapping it in a Context at once.
redisContext* connectTo(const Address& address) {
    redisContext* context =
        redisConnectWithTimeout(address.host.c_str(), address.port, timevalOf(connectTimeout));
    if (context == nullptr) throw std::runtime_error("cannot reach Redis: out of memory");
    if (context->err) {
        // The text lives inside the context, so it is copied before the context is freed.
        std::string why = context->errstr;
        redisFree(context);
        throw std::runtime_error("cannot reach Redis at " + address.host + ":" +
                                 std::to_string(address.port) + ": " + why);
    }
    // A Redis behind a cut network sends no reset: keep-alive notices it in the end.
    redisEnableKeepAlive(context);
    return context;
}

void append(redisContext* context, const std::vector<std::string>& args) {
    std::vector<const char*> pointers;
    std::vector<std::size_t> lengths;
    for (const std::string& arg : args) {
        pointers.push_back(arg.data());
        lengths.push_back(arg.size());
    }
    // This only writes into the output buffer of hiredis, which copies the arguments; the bytes go
    // out when the first reply is read. Passing lengths keeps spaces and zero bytes inside an
    // argument intact.
    if (redisAppendCommandArgv(context, int(args.size()), pointers.data(), lengths.data()) !=
        REDIS_OK) {
        throw std::runtime_error(std::string("Redis command failed: ") + context->errstr);
    }
}

// Sends whatever is still buffered, then blocks for one reply. A read timeout fails the same way
// as a lost connection.
Reply readReply(redisContext* context) {
    void* raw = nullptr;
    if (redisGetReply(context, &raw) != REDIS_OK || raw == nullptr) {
        throw std::runtime_error(std::string("Redis connection lost: ") + context->errstr);
    }
    // Owned before copying, so the reply is freed even if the copy throws.
    OwnedReply owned(raw);
    return copyReply(static_cast<redisReply*>(raw));
}

}  // namespace

std::optional<Address> parseAddress(const std::string& url) {
    constexpr std::string_view scheme = "redis://";
    if (url.rfind(scheme, 0) != 0) return std::nullopt;
    std::string rest = url.substr(scheme.size());
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    Address address;
    auto colon = rest.rfind(':');
    if (colon == std::string::npos) {
        address.host = rest;
    } else {
        address.host = rest.substr(0, colon);
        std::string_view port = std::string_view(rest).substr(colon + 1);
        auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), address.port);
        // The end check refuses trailing characters, so "6380x" and "6380/0" fail and do not pass
        // as 6380. An empty port is a conversion error.
        if (error != std::errc() || end != port.data() + port.size() || address.port < 1 ||
            address.port > 65535) {
            return std::nullopt;
        }
    }
    if (address.host.empty() || address.host.find_first_of("/@?#") != std::string::npos) {
        return std::nullopt;
    }
    return address;
}

struct Connection::Context {
    redisContext* raw;
    ~Context() { redisFree(raw); }
};

// The first connection is made here, so an unreachable Redis makes the constructor throw; only
// later losses are repaired by connectIfBroken.
Connection::Connection(const Address& address)
    : address_(address), context_(new Context{connectTo(address)}) {
    redisSetTimeout(context_->raw, timevalOf(commandTimeout));
}

Connection::~Connection() = default;

// Call with mutex_ held. During the pause after a failed connect it throws at once, so callers do
// not each sit through a connect timeout. A connection lost in use starts no pause: the next
// command tries immediately.
void Connection::connectIfBroken() {
    if (context_) return;
    auto now = std::chrono::steady_clock::now();
    if (now < nextAttempt_) throw std::runtime_error("Redis is unreachable (waiting to retry)");
    try {
        context_.reset(new Context{connectTo(address_)});
    } catch (const std::exception&) {
        nextAttempt_ = now + pause_.next();
        throw;
    }
    redisSetTimeout(context_->raw, timevalOf(commandTimeout));
    pause_.reset();
}

Reply Connection::command(const std::vector<std::string>& args) {
    std::vector<Reply> replies;
    pipeline({args}, replies);
    // pipeline() either throws or gives one reply per command, so front() exists.
    return std::move(replies.front());
}

std::vector<Reply> Connection::pipeline(const std::vector<std::vector<std::string>>& commands) {
    std::vector<Reply> replies;
    pipeline(commands, replies);
    return replies;
}

// If this throws, replies holds the answers read before the failure, and Publisher::send relies on
// that count. The lock covers the whole exchange, since another caller's commands in between would
// mix up the replies.
void Connection::pipeline(const std::vector<std::vector<std::string>>& commands,
                          std::vector<Reply>& replies) {
    std::lock_guard lock(mutex_);
    replies.clear();
    replies.reserve(commands.size());
    connectIfBroken();
    try {
        // All commands are buffered before the first read, so the batch does not wait for a round
        // trip per command.
        for (const auto& args : commands) append(context_->raw, args);
        for (std::size_t i = 0; i < commands.size(); ++i) {
            replies.push_back(readReply(context_->raw));
        }
    } catch (const std::exception&) {
        // A broken context stays broken in hiredis: the next command starts a new one.
        context_.reset();
        throw;
    }
}

// The thread starts inside the initializer list, so whatever run() uses must be declared before
// thread_.
Publisher::Publisher(const Address& address) : connection_(address), thread_([this] { run(); }) {}

Publisher::~Publisher() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so the thread cannot miss it between testing its condition and going
        // to sleep.
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void Publisher::publish(std::string channel, std::string message) {
    bool wasEmpty = false;
    {
        std::lock_guard lock(mutex_);
        wasEmpty = queue_.empty();
        queue_.emplace_back(std::move(channel), std::move(message));
    }
    // The sender waits only on an empty queue: under load, frames join the coming batch
    // without a wake-up each.
    if (wasEmpty) wake_.notify_one();
}

void Publisher::run() {
    common::GrowingPause pause(std::chrono::milliseconds(20), std::chrono::milliseconds(500));
    for (;;) {
        std::vector<Message> batch;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // The queue is tested, not the flag, so messages queued before the stop are still sent
            // while Redis answers.
            if (queue_.empty()) return;  // stopping with nothing left to send
            // Takes everything in one swap and sends without the lock, so publish() never waits
            // for the network.
            batch.swap(queue_);
        }
        if (send(batch)) {
            pause.reset();
            continue;
        }
        std::unique_lock lock(mutex_);
        // Stopping while Redis is away: what is left cannot be sent anyway.
        if (wake_.wait_for(lock, pause.next(), [this] { return stopping_; })) return;
    }
}

bool Publisher::send(std::vector<Message>& batch) {
    std::vector<std::vector<std::string>> commands;
    commands.reserve(batch.size());
    for (const auto& [channel, message] : batch) commands.push_back({"PUBLISH", channel, message});
    std::vector<Reply> replies;
    try {
        connection_.pipeline(commands, replies);
        return true;
    } catch (const std::exception&) {
    }
    std::lock_guard lock(mutex_);
    // With A, B and C in the batch, one reply read and D queued meanwhile, the queue becomes B, C,
    // D: order is kept. A message whose reply was lost may already have been published and can go
    // out twice.
    batch.erase(batch.begin(), batch.begin() + std::ptrdiff_t(replies.size()));
    batch.insert(batch.end(), std::make_move_iterator(queue_.begin()),
                 std::make_move_iterator(queue_.end()));
    if (batch.size() > maxQueued) {
        // Drops from the front, so the oldest messages go and the newest maxQueued stay.
        batch.erase(batch.begin(), batch.end() - std::ptrdiff_t(maxQueued));
    }
    queue_.swap(batch);
    return false;
}

struct Subscriber::Context {
    redisContext* raw;
    ~Context() { redisFree(raw); }
};

// Connects and subscribes on the calling thread, so failures reach the caller, and the
// subscription is active before the reader starts. Both callbacks later run on the reader thread.
Subscriber::Subscriber(const Address& address, const std::string& channel, Handler handler,
                       std::function<void()> resubscribed)
    : address_(address),
      channel_(channel),
      handler_(std::move(handler)),
      resubscribed_(std::move(resubscribed)),
      context_(connect()) {
    subscribe(*context_);
    thread_ = std::thread([this] { run(); });
}

Subscriber::~Subscriber() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Wakes the blocked read: the reader sees the connection end and returns.
        if (context_) ::shutdown(context_->raw->fd, SHUT_RDWR);
    }
    wake_.notify_all();
    thread_.join();
}

std::unique_ptr<Subscriber::Context> Subscriber::connect() {
    return std::unique_ptr<Context>(new Context{connectTo(address_)});
}

void Subscriber::subscribe(Context& connection) {
    redisContext* context = connection.raw;
    // A Redis that takes the connection but never answers must not hold the thread (and a
    // destructor joining it) for ever; once subscribed, reads wait as long as it takes.
    redisSetTimeout(context, timevalOf(commandTimeout));
    append(context, {"SUBSCRIBE", channel_});
    Reply confirmed = readReply(context);
    // readReply does not throw for an error answer, so a refusal is noticed only by its kind; a
    // confirmation is an array.
    if (confirmed.kind != Reply::Kind::array) {
        throw std::runtime_error("Redis refused the subscription: " + confirmed.text);
    }
    redisSetTimeout(context, timeval{0, 0});
}

// Returns true once subscribed again and false when stopping. It pauses before the first attempt
// too.
bool Subscriber::comeBack() {
    common::GrowingPause pause(std::chrono::milliseconds(20), std::chrono::milliseconds(1000));
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (wake_.wait_for(lock, pause.next(), [this] { return stopping_; })) return false;
        }
        std::unique_ptr<Context> fresh;
        try {
            fresh = connect();
        } catch (const std::exception&) {
            continue;
        }
        // Moving the unique_ptr leaves the object where it is, so this reference stays valid. It
        // lets subscribe() run without the lock, which the destructor needs to interrupt it.
        Context& connection = *fresh;
        {
            // Kept where the destructor finds it, so that it can end a wait for the answer.
            std::lock_guard lock(mutex_);
            if (stopping_) return false;
            context_ = std::move(fresh);
        }
        try {
            subscribe(connection);
            return true;
        } catch (const std::exception&) {
            std::lock_guard lock(mutex_);
            if (stopping_) return false;
            context_.reset();
        }
    }
}

void Subscriber::run() {
    for (;;) {
        Reply message;
        try {
            // Read without the lock because, once constructed, only this thread replaces context_;
            // its lock guards against the destructor looking at it.
            message = readReply(context_->raw);
        } catch (const std::exception&) {
            {
                std::lock_guard lock(mutex_);
                if (stopping_) return;
                context_.reset();
            }
            if (!comeBack()) return;
            // Redis does not keep published messages for absent subscribers, so the owner learns
            // here that some may have been missed.
            if (resubscribed_) resubscribed_();
            continue;
        }
        // A delivery is "message", channel, payload; anything else is skipped.
        if (message.kind != Reply::Kind::array || message.elements.size() != 3) continue;
        if (message.elements[0].text != "message") continue;
        // Outside the try block: an exception from the handler would leave the thread and end the
        // process. The handler must not destroy the Subscriber either, as the thread would then
        // join itself.
        handler_(message.elements[2].text);
    }
}

}  // namespace rooms::redis

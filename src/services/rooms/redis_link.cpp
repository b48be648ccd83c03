#include "services/rooms/redis_link.h"

#include <hiredis.h>
#include <sys/socket.h>

#include <charconv>
#include <stdexcept>

namespace rooms::redis {

namespace {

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

redisContext* connectTo(const Address& address) {
    redisContext* context = redisConnect(address.host.c_str(), address.port);
    if (context == nullptr) throw std::runtime_error("cannot reach Redis: out of memory");
    if (context->err) {
        std::string why = context->errstr;
        redisFree(context);
        throw std::runtime_error("cannot reach Redis at " + address.host + ":" +
                                 std::to_string(address.port) + ": " + why);
    }
    return context;
}

void append(redisContext* context, const std::vector<std::string>& args) {
    std::vector<const char*> pointers;
    std::vector<std::size_t> lengths;
    for (const std::string& arg : args) {
        pointers.push_back(arg.data());
        lengths.push_back(arg.size());
    }
    if (redisAppendCommandArgv(context, int(args.size()), pointers.data(), lengths.data()) !=
        REDIS_OK) {
        throw std::runtime_error(std::string("Redis command failed: ") + context->errstr);
    }
}

Reply readReply(redisContext* context) {
    void* raw = nullptr;
    if (redisGetReply(context, &raw) != REDIS_OK || raw == nullptr) {
        throw std::runtime_error(std::string("Redis connection lost: ") + context->errstr);
    }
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

Connection::Connection(const Address& address) : context_(new Context{connectTo(address)}) {}

Connection::~Connection() = default;

Reply Connection::command(const std::vector<std::string>& args) {
    std::lock_guard lock(mutex_);
    append(context_->raw, args);
    return readReply(context_->raw);
}

std::vector<Reply> Connection::pipeline(const std::vector<std::vector<std::string>>& commands) {
    std::lock_guard lock(mutex_);
    for (const auto& args : commands) append(context_->raw, args);
    std::vector<Reply> replies;
    replies.reserve(commands.size());
    for (std::size_t i = 0; i < commands.size(); ++i) replies.push_back(readReply(context_->raw));
    return replies;
}

Publisher::Publisher(const Address& address) : connection_(address), thread_([this] { run(); }) {}

Publisher::~Publisher() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void Publisher::publish(std::string channel, std::string message) {
    {
        std::lock_guard lock(mutex_);
        queue_.emplace_back(std::move(channel), std::move(message));
    }
    wake_.notify_one();
}

void Publisher::run() {
    for (;;) {
        std::vector<std::pair<std::string, std::string>> batch;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping with nothing left to send
            batch.swap(queue_);
        }
        std::vector<std::vector<std::string>> commands;
        commands.reserve(batch.size());
        for (auto& [channel, message] : batch) {
            commands.push_back({"PUBLISH", std::move(channel), std::move(message)});
        }
        try {
            connection_.pipeline(commands);
        } catch (const std::exception&) {
            return;  // Redis is gone: the heartbeat notices and the node's rooms expire
        }
    }
}

struct Subscriber::Context {
    redisContext* raw;
    ~Context() { redisFree(raw); }
};

Subscriber::Subscriber(const Address& address, const std::string& channel, Handler handler)
    : context_(new Context{connectTo(address)}), handler_(std::move(handler)) {
    append(context_->raw, {"SUBSCRIBE", channel});
    Reply confirmed = readReply(context_->raw);
    if (confirmed.kind != Reply::Kind::array) {
        throw std::runtime_error("Redis refused the subscription: " + confirmed.text);
    }
    thread_ = std::thread([this] { run(); });
}

Subscriber::~Subscriber() {
    stopping_ = true;
    // Wakes the blocked read: the reader sees the connection end and returns.
    ::shutdown(context_->raw->fd, SHUT_RDWR);
    thread_.join();
}

void Subscriber::run() {
    while (!stopping_) {
        Reply message;
        try {
            message = readReply(context_->raw);
        } catch (const std::exception&) {
            return;
        }
        if (message.kind != Reply::Kind::array || message.elements.size() != 3) continue;
        if (message.elements[0].text != "message") continue;
        handler_(message.elements[2].text);
    }
}

}  // namespace rooms::redis

/*
 * Carries messages between room nodes over Redis pub/sub and runs the heartbeat. send turns a
 * message into JSON and publishes it on the target's channel; the receiving node's subscriber
 * decodes it and hands it to the handler. A second thread calls onHeartbeat at each interval, or
 * at once when the subscription is back. mutex_ guards stopping_ and beatNow_, the two flags
 * through which other threads steer that loop.
 */
#include "services/rooms/cluster_link.h"

#include <openssl/rand.h>
#include <spdlog/spdlog.h>

#include <csignal>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace rooms {

namespace {

using json = nlohmann::json;

// These names travel between nodes: a node that does not know one drops the whole message.
constexpr std::pair<ClusterMessage::Kind, const char*> kindNames[] = {
    {ClusterMessage::Kind::enter, "enter"},     {ClusterMessage::Kind::call, "call"},
    {ClusterMessage::Kind::leave, "leave"},     {ClusterMessage::Kind::frame, "frame"},
    {ClusterMessage::Kind::refused, "refused"}, {ClusterMessage::Kind::away, "away"},
    {ClusterMessage::Kind::resume, "resume"},   {ClusterMessage::Kind::displaced, "displaced"},
};

}  // namespace

std::string encodeClusterMessage(const ClusterMessage& message) {
    const char* kind = "frame";
    for (auto [k, name] : kindNames) {
        if (k == message.kind) kind = name;
    }
    json j{{"k", kind}, {"from", message.from}, {"m", message.member}};
    // Empty fields are left out, and decoding puts the same defaults back. An away message from
    // node "ab" for member 7 is just {"from":"ab","k":"away","m":7}.
    if (!message.version.empty()) j["v"] = message.version;
    if (!message.name.empty()) j["n"] = message.name;
    if (!message.nickname.empty()) j["nick"] = message.nickname;
    if (!message.event.empty()) j["ev"] = message.event;
    if (!message.text.empty()) j["t"] = message.text;
    if (!message.args.empty()) j["a"] = message.args;
    if (message.seq != 0) j["s"] = message.seq;
    // Strings must be valid UTF-8, since dump throws otherwise.
    return j.dump();
}

std::optional<ClusterMessage> decodeClusterMessage(const std::string& text) {
    // With exceptions off, bad JSON gives a discarded value, which is not an object and so ends at
    // the next test.
    json j = json::parse(text, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    // at throws for a missing key, and a field of the wrong type throws too; both end as nullopt.
    try {
        ClusterMessage message;
        std::string kind = j.at("k").get<std::string>();
        bool known = false;
        for (auto [k, name] : kindNames) {
            if (kind == name) {
                message.kind = k;
                known = true;
            }
        }
        if (!known) return std::nullopt;
        message.from = j.at("from").get<std::string>();
        message.member = j.at("m").get<std::uint64_t>();
        message.version = j.value("v", "");
        message.name = j.value("n", "");
        message.nickname = j.value("nick", "");
        message.event = j.value("ev", "");
        message.text = j.value("t", "");
        if (j.contains("a")) message.args = j.at("a").get<std::vector<std::string>>();
        if (j.contains("s")) message.seq = j.at("s").get<std::uint64_t>();
        return message;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

std::string newNodeName() {
    unsigned char bytes[8];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes");
    static constexpr char digits[] = "0123456789abcdef";
    std::string name;
    // Each byte gives two digits, high half first: 0xa3 becomes "a3". Eight bytes make a name of
    // 16 characters.
    for (unsigned char b : bytes) {
        name += digits[b >> 4];
        name += digits[b & 15];
    }
    return name;
}

ClusterLink::ClusterLink(const redis::Address& address, std::string node)
    : claims_(address, std::move(node)), publisher_(address) {}

// stop must run before the members go: subscriber_ is declared ahead of mutex_ and wake_, so it
// would otherwise outlive them while its callback may still use them.
ClusterLink::~ClusterLink() {
    stop();
}

void ClusterLink::start(ClusterHandler* handler) {
    // hiredis writes with write(2): a connection Redis has closed would raise SIGPIPE and end
    // the process, where a failed write is an error we handle.
    std::signal(SIGPIPE, SIG_IGN);
    // Set before either thread exists, as both call through it. firstBoot_ is also written before
    // they start and can be read without a lock.
    handler_ = handler;
    firstBoot_ = claims_.refresh({}).boot;
    subscriber_ = std::make_unique<redis::Subscriber>(
        claims_.address(), claims_.channelOf(node()),
        [this](const std::string& text) {
            if (auto message = decodeClusterMessage(text)) {
                handler_->onClusterMessage(*message);
            } else {
                spdlog::warn("ignoring a message from the cluster channel that is not ours");
            }
        },
        [this] {
            spdlog::info("room node {} listens on Redis again", node());
            beatNow();
        });
    heartbeat_ = std::thread([this] { beat(); });
}

// The flag carries the request, not the notification: one made before the heartbeat thread waits
// is still seen, and several before a beat become one.
void ClusterLink::beatNow() {
    {
        std::lock_guard lock(mutex_);
        beatNow_ = true;
    }
    wake_.notify_all();
}

void ClusterLink::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Joined without holding mutex_, which beat needs to wake up and return. A second call finds
    // nothing to join or reset. Calling this from onHeartbeat would make the thread join itself.
    if (heartbeat_.joinable()) heartbeat_.join();
    subscriber_.reset();
}

// Pub/sub stores nothing: a node that is not subscribed at this moment misses the message.
void ClusterLink::send(const std::string& target, const ClusterMessage& message) {
    publisher_.publish(claims_.channelOf(target), encodeClusterMessage(message));
}

void ClusterLink::beat() {
    // While Redis is away, try more often: the node is back sooner (the connection's own
    // pause keeps the attempts to connect few).
    constexpr std::chrono::milliseconds retryInterval{200};
    bool failing = false;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait_for(lock, failing ? retryInterval : heartbeatInterval,
                       [this] { return stopping_ || beatNow_; });
        if (stopping_) return;
        // Cleared before the handler runs, so a request arriving during a beat leads to another
        // one right after it.
        beatNow_ = false;
        // Released during the handler's work, so that beatNow and the first part of stop need not
        // wait for Redis.
        lock.unlock();
        try {
            handler_->onHeartbeat();
            if (failing) spdlog::info("room node {} reaches Redis again", node());
            failing = false;
        } catch (const std::exception& e) {
            // Once per outage: the heartbeat goes on trying every interval.
            if (!failing) spdlog::warn("room node {} cannot reach Redis: {}", node(), e.what());
            failing = true;
        }
        lock.lock();
    }
}

}  // namespace rooms

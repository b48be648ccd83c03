// What a kuzo-rooms node says to the others when several serve one lobby through Redis. A
// room lives on the node that created it (its owner); a member connected elsewhere is a
// visitor there. The member's node forwards its enter, calls and leave to the owner, and the
// owner forwards the room's frames back, over Redis pub/sub: one channel per node, read by
// one thread, so each node's messages arrive in the order sent and the client protocol does
// not change. A heartbeat thread keeps this node's claims alive and notices dead nodes.
//
// When Redis goes away, both threads go on trying: the subscriber subscribes again, and the
// heartbeat then runs at once, so the node is alive again for the others and its rooms are
// back in the lobby without waiting for the next beat.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "services/rooms/redis_link.h"
#include "services/rooms/room_claims.h"

namespace rooms {

// A member whose connection drops keeps its place in its room's owner (away); it may come
// back through any node with the resume token the owner gave it, and that node asks the owner
// (resume). A connection the owner still held for it then ends (displaced).
struct ClusterMessage {
    enum class Kind { enter, call, leave, frame, refused, away, resume, displaced };
    Kind kind = Kind::frame;
    std::string from;               // the sending node
    std::uint64_t member = 0;       // the member's number on its own node
    std::string version;            // enter, resume
    std::string name;               // enter: the room; call: the call's name
    std::string nickname;           // enter
    std::string event;              // enter: the failure event to answer with
    std::string text;               // frame, refused: the frame for the member; resume: token
    std::vector<std::string> args;  // call
    std::uint64_t seq = 0;          // resume: the last room frame the member saw
};

std::string encodeClusterMessage(const ClusterMessage& message);
// nullopt for anything that is not a message of ours.
std::optional<ClusterMessage> decodeClusterMessage(const std::string& text);

class ClusterHandler {
  public:
    virtual ~ClusterHandler() = default;
    // On the subscriber thread, in the order the sending node sent them.
    virtual void onClusterMessage(const ClusterMessage& message) = 0;
    // On the heartbeat thread, about once a second, and at once after the subscription was
    // lost and made again. May throw while Redis is unreachable.
    virtual void onHeartbeat() = 0;
};

// A random node name: a restarted node is a new node.
std::string newNodeName();

class ClusterLink {
  public:
    static constexpr std::chrono::milliseconds heartbeatInterval{1000};

    ClusterLink(const redis::Address& address, std::string node);
    ~ClusterLink();
    ClusterLink(const ClusterLink&) = delete;
    ClusterLink& operator=(const ClusterLink&) = delete;

    // Subscribes to this node's channel and starts the heartbeat; throws when Redis is
    // unreachable.
    void start(ClusterHandler* handler);
    // Ends both threads; the handler is not called after this returns.
    void stop();

    const std::string& node() const { return claims_.node(); }
    // Thread-safe.
    RoomClaims& claims() { return claims_; }
    void send(const std::string& node, const ClusterMessage& message);
    // The mark of the Redis that answered at start (RoomClaims::Refreshed::boot).
    const std::string& firstBoot() const { return firstBoot_; }

  private:
    void beat();
    void beatNow();

    RoomClaims claims_;
    redis::Publisher publisher_;
    std::unique_ptr<redis::Subscriber> subscriber_;
    ClusterHandler* handler_ = nullptr;
    std::string firstBoot_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool beatNow_ = false;
    std::thread heartbeat_;
};

}  // namespace rooms

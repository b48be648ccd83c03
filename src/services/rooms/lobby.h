// The rooms of one server: thread-safe, independent of the transport. A Peer is whatever
// can take an encoded frame (a WebSocket session, or a recorder in tests). The rules of
// finding, filling and closing rooms are common/room_rules.h; this adds the members.
//
// Every frame that concerns a room (joined, playerEntered, playerLeft, call, left) is
// handed to the members while the room's lock is held, and Peer::deliver keeps the order
// of its calls, so all members see one order of a room's events and every sender's calls
// in the order sent. Membership changes take the lobby's lock, then the room's: two joins
// racing for the last place, or two creates for one name, cannot overfill a room.
//
// A member whose connection drops without a close keeps its place (suspend): the others get
// playerAway, nobody new enters, and the member may come back with the token of its
// "joined" (resume). Every room frame carries the room's sequence number and the last ones
// are kept in a bounded log, so a member who comes back gets each frame it missed once, in
// order, whether the frame never left the server or was lost with the old connection.
//
// With a cluster link (joinCluster), places are claimed in Redis instead (room_claims.h) and
// a room whose owner is another node is entered through that node (cluster_link.h); the
// members and the frames they see are the same. The owner keeps every member's place and the
// room's log: a member of another node that drops is away there, and its token (which names
// the owner) brings it back through whichever node it reaches.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/room_rules.h"
#include "services/rooms/cluster_link.h"
#include "services/rooms/protocol.h"
#include "services/rooms/room_log.h"

namespace rooms {

class Peer {
  public:
    virtual ~Peer() = default;
    // Thread-safe; frames are sent in the order of the calls.
    virtual void deliver(Frame frame) = 0;
    // Its place was taken back by a resume on another connection: this one should end.
    // Thread-safe; called without the lobby's locks.
    virtual void displaced() {}
};

// The room a peer is in, for call(): lets a call skip the lobby's lock. Opaque outside.
using RoomHandle = std::shared_ptr<void>;

struct JoinOutcome {
    bool joined = false;
    int code = 0;  // a failure:: code when not joined
    std::string message;
    RoomHandle room;  // when joined
};

// The place a dropped member keeps; expire() with it ends the grace period, unless the
// member came back (or dropped again: a newer epoch) meanwhile.
struct AwayTicket {
    std::string token;
    std::uint64_t epoch = 0;
};

struct ResumeOutcome {
    bool resumed = false;
    int code = 0;  // a failure:: code when not resumed
    std::string message;
    RoomHandle room;                  // when resumed
    std::shared_ptr<Peer> displaced;  // the older connection that held the place, if any
};

class Lobby : public ClusterHandler {
  public:
    // logFrames: how many of a room's latest frames are kept for members who come back.
    explicit Lobby(const Limits& limits, std::size_t logFrames = 64)
        : limits_(limits), logFrames_(logFrames) {}
    ~Lobby() override;

    // Serves one lobby with the other nodes of the link from now on; call before any join.
    // Throws when Redis cannot be reached.
    void joinCluster(std::unique_ptr<ClusterLink> link);
    // Stops the cluster's threads; the lobby serves nothing remote after this.
    void leaveCluster();
    // How a place kept for a member of another node ends: `start` is called with its ticket
    // and calls expire() once the grace period is over. Without it, such a member leaves at
    // once. Set before joinCluster.
    void setGraceTimer(std::function<void(const AwayTicket&)> start) {
        graceTimer_ = std::move(start);
    }

    JoinOutcome joinRandom(const std::shared_ptr<Peer>& peer, const std::string& version,
                           const Properties& expected, int expectedMax,
                           const std::string& nickname);
    JoinOutcome joinRandomOrCreate(const std::shared_ptr<Peer>& peer, const std::string& version,
                                   const JoinRandomOrCreateRequest& request,
                                   const std::string& nickname);
    JoinOutcome joinByName(const std::shared_ptr<Peer>& peer, const std::string& version,
                           const std::string& name, const std::string& nickname);
    JoinOutcome create(const std::shared_ptr<Peer>& peer, const std::string& version,
                       const CreateRequest& request, const std::string& nickname);
    // Takes the peer out of its room (the others get playerLeft); sends "left" to the peer
    // when told to. Returns false when the peer was in no room.
    bool leave(Peer* peer, bool tellPeer);
    // Returns false when the peer is in no room.
    bool call(Peer* peer, const std::string& name, const std::vector<std::string>& args);
    // The same with the handle of the joined room; false also when the peer has left it.
    bool call(const RoomHandle& room, Peer* peer, const std::string& name,
              const std::vector<std::string>& args);

    // The peer's connection dropped: its place is kept and the others get playerAway.
    // nullopt when the peer was in no room.
    std::optional<AwayTicket> suspend(Peer* peer);
    // The grace period is over: the member leaves (playerLeft) unless it came back since.
    bool expire(const AwayTicket& ticket);
    // Takes the place of the token back, for a member away or still seen as connected;
    // sends "resumed", then every room frame after `seq` meant for it, in order.
    ResumeOutcome resume(const std::shared_ptr<Peer>& peer, const std::string& version,
                         const ResumeRequest& request);

    std::size_t roomCount() const;
    std::uint64_t callCount() const { return calls_.load(std::memory_order_relaxed); }

    void onClusterMessage(const ClusterMessage& message) override;
    void onHeartbeat() override;

  private:
    struct Member {
        std::weak_ptr<Peer> peer;  // empty while away
        Peer* key = nullptr;       // null while away
        PlayerEntry player;
        std::string token;
        bool away = false;
        std::uint64_t epoch = 0;  // counts drops and returns, for stale grace ends
    };
    // The record is changed under the lobby's lock only.
    struct Room : common::RoomRecord {
        std::mutex mutex;  // guards members and the log; changes also hold the lobby lock
        std::vector<Member> members;
        std::uint64_t lastSeq = 0;
        FrameLog log;
        // A room kept by another node: this record holds one of our members, by its number.
        std::string owner;
        std::uint64_t awayMember = 0;
    };
    using RoomPtr = std::shared_ptr<Room>;
    class Visitor;

    JoinOutcome placeClaim(const std::function<Claim()>& claimPlace,
                           const std::shared_ptr<Peer>& peer, const std::string& version,
                           const common::RoomShape* shape, const std::string& nickname,
                           const char* failureEvent);
    void leaveRoomHere(const RoomPtr& room, Peer* peer, bool tellPeer);
    void leaveRoomElsewhere(const Room& room, Peer* peer, bool tellPeer);
    void releaseClaim(const std::string& version, const std::string& name, bool roomGone);
    void forwardCall(const Room& room, const std::string& name,
                     const std::vector<std::string>& args);
    void onEnter(const ClusterMessage& message);
    // The visitor a message from another node speaks for (null: it left, or its enter was
    // refused); `take` also forgets it here. Takes the lobby lock.
    std::shared_ptr<Visitor> visitorOf(const ClusterMessage& message, bool take);
    void onVisitorCall(const ClusterMessage& message);
    void onVisitorLeave(const ClusterMessage& message);
    void onFrameForMember(const ClusterMessage& message, bool refused);
    void onVisitorAway(const ClusterMessage& message);
    void onVisitorResume(const ClusterMessage& message);
    void onDisplaced(const ClusterMessage& message);
    void suspendElsewhere(const Room& room);
    // The token's place is kept by another node: asks it for the place. Under the lobby lock.
    ResumeOutcome resumeElsewhere(const std::string& owner, const std::shared_ptr<Peer>& peer,
                                  const std::string& version, const ResumeRequest& request);
    // A peer that no longer holds a place: if it stood for a member of another node, forget
    // it. Under the lobby lock.
    void forgetVisitor(const std::shared_ptr<Peer>& peer);
    // A room of another node, as seen by our member in it. Under the lobby lock.
    RoomPtr placeholder(const std::string& owner, const std::string& version,
                        const std::string& name, const std::shared_ptr<Peer>& peer);
    void onNodesLost(const std::vector<std::string>& nodes);
    void restoreRooms(const std::vector<std::pair<std::string, std::string>>& missing);

    // Numbers a room frame, keeps it in the log and hands it to every member present but
    // `about`. Under the room's lock.
    template <class Encode>
    void broadcast(Room& room, int about, Encode encode);
    // Takes a member out (the others get playerLeft); under both locks.
    void remove(Room& room, std::vector<Member>::iterator member);
    std::vector<PlayerEntry> playersOf(const Room& room) const;
    std::vector<int> awayOf(const Room& room) const;
    std::string newToken();
    // The node that gave a token (nodes prefix theirs with their name); empty for our own.
    std::string ownerOfToken(const std::string& token) const;

    JoinOutcome enter(const RoomPtr& room, const std::shared_ptr<Peer>& peer,
                      const std::string& nickname);
    bool alreadyInRoom(Peer* peer) const;

    Limits limits_;
    std::size_t logFrames_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, RoomPtr> seats_;  // resume tokens of every member
    std::random_device entropy_;                      // tokens must not be guessable
    common::RoomDirectory<Room> directory_;
    std::unordered_map<Peer*, RoomPtr> memberships_;
    std::atomic<std::uint64_t> calls_{0};

    std::unique_ptr<ClusterLink> cluster_;
    std::function<void(const AwayTicket&)> graceTimer_;
    std::set<std::pair<std::string, std::string>> owned_;  // (version, name) of our rooms
    std::uint64_t nextAwayMember_ = 1;
    // Our members in rooms of other nodes, by number; their own lock, for the frames.
    std::mutex awayMutex_;
    std::unordered_map<std::uint64_t, std::weak_ptr<Peer>> away_;
    // Members of other nodes in our rooms, by (node, number).
    std::map<std::pair<std::string, std::uint64_t>, std::shared_ptr<Visitor>> visitors_;
    // The heartbeat thread's own: which Redis answered last, and when other nodes may be
    // judged dead again after a Redis restart.
    std::string redisBoot_;
    std::chrono::steady_clock::time_point judgeNodesFrom_{};
};

}  // namespace rooms

// The rooms of one server: thread-safe, independent of the transport. A Peer is whatever
// can take an encoded frame (a WebSocket session, or a recorder in tests). The rules of
// finding, filling and closing rooms are common/room_rules.h; this adds the members.
//
// Every frame that concerns a room (joined, playerEntered, playerLeft, call, left) is
// handed to the members while the room's lock is held, and Peer::deliver keeps the order
// of its calls, so all members see one order of a room's events and every sender's calls
// in the order sent. Membership changes take the lobby's lock, then the room's: two joins
// racing for the last place, or two creates for one name, cannot overfill a room.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/room_rules.h"
#include "services/rooms/protocol.h"

namespace rooms {

using Frame = std::shared_ptr<const std::string>;

class Peer {
  public:
    virtual ~Peer() = default;
    // Thread-safe; frames are sent in the order of the calls.
    virtual void deliver(Frame frame) = 0;
};

// The room a peer is in, for call(): lets a call skip the lobby's lock. Opaque outside.
using RoomHandle = std::shared_ptr<void>;

struct JoinOutcome {
    bool joined = false;
    int code = 0;  // a failure:: code when not joined
    std::string message;
    RoomHandle room;  // when joined
};

class Lobby {
  public:
    explicit Lobby(const Limits& limits) : limits_(limits) {}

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

    std::size_t roomCount() const;
    std::uint64_t callCount() const { return calls_.load(std::memory_order_relaxed); }

  private:
    struct Member {
        std::weak_ptr<Peer> peer;
        Peer* key = nullptr;
        PlayerEntry player;
    };
    // The record is changed under the lobby's lock only.
    struct Room : common::RoomRecord {
        std::mutex mutex;  // guards members for calls; changes also hold the lobby lock
        std::vector<Member> members;
    };
    using RoomPtr = std::shared_ptr<Room>;

    JoinOutcome enter(const RoomPtr& room, const std::shared_ptr<Peer>& peer,
                      const std::string& nickname);
    bool alreadyInRoom(Peer* peer) const;

    Limits limits_;
    mutable std::mutex mutex_;
    common::RoomDirectory<Room> directory_;
    std::unordered_map<Peer*, RoomPtr> memberships_;
    std::atomic<std::uint64_t> calls_{0};
};

}  // namespace rooms

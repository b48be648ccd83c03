// An in-process room service for tests and local play: a RoomHub holds the rooms, each
// HubRoomService is one client of it. Requests are applied at once, in call order, and
// their events wait in each client's queue until that client polls, so a test that
// drives several clients from one thread gets the same outcome every run.
//
// The hub keeps the server's rules, from the same code (common/room_rules.h): versions never
// meet, a room holds at most its maximum and takes nobody once it has been full (its match
// has started), random joins take the oldest open room whose lobby properties match, an
// empty name gets a generated unique one, a room is gone when its last member leaves. A
// client that is destroyed or disconnects leaves its room at once. A dropped connection
// (dropConnection) keeps the place as the server does: the others hear playerAway, nobody
// new enters, and the client comes back at its next poll to every call it missed, in order.
// The hub loses nothing on the way, so the grace period never ends here.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/room_rules.h"
#include "platform/room_events.h"

namespace engine {

class HubRoomService;

class RoomHub {
  public:
    // The number of rooms and members right now, for tests.
    int roomCount() const;
    int clientCount() const;

  private:
    friend class HubRoomService;

    struct Member {
        HubRoomService* client = nullptr;
        RoomPlayer player;
        bool away = false;
        std::vector<RoomEvent> missed;  // while away, in order
    };
    struct Room : common::RoomRecord {
        std::vector<Member> members;
    };
    using RoomPtr = std::shared_ptr<Room>;
    struct Client {
        std::string version;
        RoomPtr room;  // null when not in a room
    };

    // All called by HubRoomService with its own pointer; each takes the hub's lock.
    void attach(HubRoomService* client, const std::string& version);
    void detach(HubRoomService* client);  // leaves the room silently for the client
    void joinRandom(HubRoomService* client, const RoomProperties& expected, int expectedMax,
                    const std::string& nickname);
    void joinRandomOrCreate(HubRoomService* client, const RoomProperties& expected,
                            const RoomOptions& options, const std::string& nickname);
    void joinByName(HubRoomService* client, const std::string& name, const std::string& nickname);
    void create(HubRoomService* client, const std::string& name, const RoomOptions& options,
                const std::string& nickname);
    void leave(HubRoomService* client);
    void call(HubRoomService* client, const std::string& name,
              const std::vector<std::string>& args);

    Client& clientOf(HubRoomService* client);
    // Enters the found room, or tells the client why not under the given failure event.
    void enterOrRefuse(const common::RoomDirectory<Room>::Found& found, HubRoomService* client,
                       RoomEvent::Kind failureKind, const std::string& nickname);
    void enter(const RoomPtr& room, HubRoomService* client, const std::string& nickname);
    void removeFromRoom(HubRoomService* client);
    // Hands a room event to a member, or keeps it for its return.
    static void tell(Member& member, RoomEvent event);
    void suspend(HubRoomService* client);
    void resume(HubRoomService* client);
    Member* memberOf(HubRoomService* client);

    mutable std::mutex mutex_;
    common::RoomDirectory<Room> directory_;
    std::map<HubRoomService*, Client> clients_;
};

class HubRoomService : public RoomClientBase {
  public:
    explicit HubRoomService(std::shared_ptr<RoomHub> hub);
    ~HubRoomService() override;
    HubRoomService(const HubRoomService&) = delete;
    HubRoomService& operator=(const HubRoomService&) = delete;

    bool connect(const RoomConnectSettings& settings) override;
    void disconnect() override;
    bool joinLobby() override;
    bool joinRandomRoom(const RoomProperties& expected, int expectedMaxPlayers) override;
    bool joinRandomOrCreateRoom(const RoomProperties& expected,
                                const RoomOptions& options) override;
    bool joinRoom(const std::string& name) override;
    bool createRoom(const std::string& name, const RoomOptions& options) override;
    bool leaveRoom() override;
    bool sendCall(const std::string& name, const std::vector<std::string>& args) override;
    void dropConnection() override;
    void poll() override;

  private:
    friend class RoomHub;
    bool comingBack_ = false;                     // dropped; resumes at the next poll
    std::vector<std::function<void()>> waiting_;  // requests made meanwhile
    void deliver(RoomEvent event) { pushEvent(std::move(event)); }

    std::shared_ptr<RoomHub> hub_;
    bool attached_ = false;
};

}  // namespace engine

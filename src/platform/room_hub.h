// An in-process room service for tests and local play: a RoomHub holds the rooms, each
// HubRoomService is one client of it. Requests are applied at once, in call order, and
// their events wait in each client's queue until that client polls, so a test that
// drives several clients from one thread gets the same outcome every run.
//
// The hub keeps the server's rules: versions never meet, a room holds at most its
// maximum and takes nobody once it has been full (its match has started), random joins
// take the oldest open room whose lobby properties match, an empty
// name gets a generated unique one, a room is gone when its last member leaves, and a
// client that is destroyed or disconnects leaves its room at once.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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
    };
    struct Room {
        std::string name;
        std::string version;
        int maxPlayers = 2;
        RoomProperties properties;
        std::vector<std::string> lobbyProperties;
        std::vector<Member> members;
        int nextActor = 1;
        std::uint64_t sequence = 0;  // creation order: random joins prefer older rooms
        bool closed = false;         // it has held its maximum: nobody enters again
    };
    struct Client {
        std::string version;
        std::string roomKey;  // empty when not in a room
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

    static std::string keyOf(const std::string& version, const std::string& name);
    Room* findOpenMatch(const std::string& version, const RoomProperties& expected,
                        int expectedMax);
    std::string generateName(const std::string& version);
    void createLocked(HubRoomService* client, const std::string& name, const RoomOptions& options,
                      const std::string& nickname);
    void enter(Room& room, const std::string& key, HubRoomService* client,
               const std::string& nickname);
    void removeFromRoom(HubRoomService* client);

    mutable std::mutex mutex_;
    std::map<std::string, Room> rooms_;  // by keyOf(version, name)
    std::map<HubRoomService*, Client> clients_;
    std::uint64_t nextSequence_ = 1;
    std::uint64_t nextGeneratedName_ = 1;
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

  private:
    friend class RoomHub;
    void deliver(RoomEvent event) { pushEvent(std::move(event)); }

    std::shared_ptr<RoomHub> hub_;
    bool attached_ = false;
};

}  // namespace engine

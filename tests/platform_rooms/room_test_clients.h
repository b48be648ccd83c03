// Test clients of the room service: each records what its listener hears as short texts,
// and a Backend makes clients of one service (the in-process hub, or a real kuzo-rooms
// server on a free loopback port) so that one suite runs against both.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/room_client_ws.h"
#include "platform/room_hub.h"
#include "services/rooms/server.h"

namespace roomtest {

struct ReceivedCall {
    std::string name;
    std::vector<std::string> args;
    int sender = 0;
};

class RecordingClient : public engine::RoomListener {
  public:
    explicit RecordingClient(std::unique_ptr<engine::RoomService> service)
        : service(std::move(service)) {
        this->service->setListener(this);
    }
    ~RecordingClient() override { service->setListener(nullptr); }

    void onConnectedToMaster() override { events.push_back("connected"); }
    void onJoinedLobby() override { events.push_back("lobby"); }
    void onJoinRandomFailed(int code, const std::string&) override {
        events.push_back("randomFailed:" + std::to_string(code));
    }
    void onJoinRoomFailed(int code, const std::string&) override {
        events.push_back("joinFailed:" + std::to_string(code));
    }
    void onCreateRoomFailed(int code, const std::string&) override {
        events.push_back("createFailed:" + std::to_string(code));
    }
    void onJoinedRoom() override {
        events.push_back("joined:" + std::to_string(service->playerCount()));
    }
    void onPlayerEntered(const engine::RoomPlayer& player) override {
        events.push_back("entered:" + player.nickname);
    }
    void onPlayerLeft(const engine::RoomPlayer& player) override {
        events.push_back("left:" + player.nickname);
    }
    void onCall(const std::string& name, const std::vector<std::string>& args,
                int sender) override {
        calls.push_back({name, args, sender});
    }
    void onDisconnected(const std::string& cause) override {
        events.push_back("disconnected");
        disconnectCause = cause;
    }

    bool heard(const std::string& event) const {
        for (const auto& e : events) {
            if (e == event) return true;
        }
        return false;
    }
    std::string last() const { return events.empty() ? "" : events.back(); }

    std::unique_ptr<engine::RoomService> service;
    std::vector<std::string> events;
    std::vector<ReceivedCall> calls;
    std::string disconnectCause;
};

class Backend {
  public:
    virtual ~Backend() = default;
    virtual std::unique_ptr<engine::RoomService> makeService() = 0;
    virtual bool networked() const = 0;
};

class HubBackend : public Backend {
  public:
    std::unique_ptr<engine::RoomService> makeService() override {
        return std::make_unique<engine::HubRoomService>(hub);
    }
    bool networked() const override { return false; }
    std::shared_ptr<engine::RoomHub> hub = std::make_shared<engine::RoomHub>();
};

// A real server on 127.0.0.1, port chosen by the system, run on its own threads.
class ServerBackend : public Backend {
  public:
    explicit ServerBackend(rooms::ServerConfig config = testConfig()) : server(std::move(config)) {
        server.start();
        thread = std::thread([this] { server.run(false); });
    }
    ~ServerBackend() override {
        server.shutdown();
        thread.join();
    }
    static rooms::ServerConfig testConfig() {
        rooms::ServerConfig config;
        config.host = "127.0.0.1";
        config.port = 0;
        config.threads = 2;
        config.statsIntervalSeconds = 0;
        config.drainSeconds = 2;
        return config;
    }
    std::unique_ptr<engine::RoomService> makeService() override {
        return std::make_unique<engine::WsRoomService>(
            engine::WsRoomAddress{"127.0.0.1", server.port(), "/"});
    }
    bool networked() const override { return true; }

    rooms::Server server;
    std::thread thread;
};

// Polls every client until `done` holds or five seconds pass; returns whether it held.
inline bool pumpUntil(const std::vector<RecordingClient*>& clients,
                      const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        for (RecordingClient* client : clients) client->service->poll();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace roomtest

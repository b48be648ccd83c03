// Pass-through wrappers of a client's outside services that let the simulation watch them:
// every remote call this client sends and receives, and every web request still out. The
// simulation stops its clock while anything is in flight, so that the game sees the same
// order of events however long the network or the dictionary takes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/random_source.h"
#include "platform/room_service.h"
#include "platform/web_client.h"

namespace card::kuzo::quelmar::sim {

class ObservedRooms : public engine::RoomService, private engine::RoomListener {
  public:
    using CallSeen =
        std::function<void(const std::string& name, const std::vector<std::string>& args)>;
    ObservedRooms(std::unique_ptr<engine::RoomService> inner, CallSeen sent, CallSeen received);
    ~ObservedRooms() override;

    void setListener(engine::RoomListener* listener) override { outer_ = listener; }
    void poll() override { inner_->poll(); }
    bool connect(const engine::RoomConnectSettings& s) override { return inner_->connect(s); }
    void disconnect() override { inner_->disconnect(); }
    void setNickname(const std::string& n) override { inner_->setNickname(n); }
    bool joinLobby() override { return inner_->joinLobby(); }
    bool joinRandomRoom(const engine::RoomProperties& expected, int maxPlayers) override {
        return inner_->joinRandomRoom(expected, maxPlayers);
    }
    bool joinRandomOrCreateRoom(const engine::RoomProperties& expected,
                                const engine::RoomOptions& options) override {
        return inner_->joinRandomOrCreateRoom(expected, options);
    }
    bool joinRoom(const std::string& name) override { return inner_->joinRoom(name); }
    bool createRoom(const std::string& name, const engine::RoomOptions& options) override {
        return inner_->createRoom(name, options);
    }
    bool leaveRoom() override { return inner_->leaveRoom(); }
    bool sendCall(const std::string& name, const std::vector<std::string>& args) override;
    void dropConnection() override { inner_->dropConnection(); }
    bool isConnected() const override { return inner_->isConnected(); }
    bool inRoom() const override { return inner_->inRoom(); }
    std::string nickname() const override { return inner_->nickname(); }
    std::string roomName() const override { return inner_->roomName(); }
    int playerCount() const override { return inner_->playerCount(); }
    int maxPlayers() const override { return inner_->maxPlayers(); }
    std::vector<engine::RoomPlayer> players() const override { return inner_->players(); }
    int localActorNumber() const override { return inner_->localActorNumber(); }
    engine::RoomProperties roomProperties() const override { return inner_->roomProperties(); }
    // Between a dropped connection and its resume (or its end).
    bool reconnecting() const { return reconnecting_; }

  private:
    void onConnectedToMaster() override;
    void onJoinedLobby() override;
    void onJoinRandomFailed(int code, const std::string& message) override;
    void onJoinRoomFailed(int code, const std::string& message) override;
    void onCreateRoomFailed(int code, const std::string& message) override;
    void onJoinedRoom() override;
    void onPlayerEntered(const engine::RoomPlayer& player) override;
    void onPlayerLeft(const engine::RoomPlayer& player) override;
    void onCall(const std::string& name, const std::vector<std::string>& args,
                int senderActor) override;
    void onDisconnected(const std::string& cause) override;
    void onReconnecting() override {
        reconnecting_ = true;
        if (outer_) outer_->onReconnecting();
    }
    void onReconnected() override {
        reconnecting_ = false;
        if (outer_) outer_->onReconnected();
    }
    void onPlayerAway(const engine::RoomPlayer& player) override {
        if (outer_) outer_->onPlayerAway(player);
    }
    void onPlayerBack(const engine::RoomPlayer& player) override {
        if (outer_) outer_->onPlayerBack(player);
    }

    std::unique_ptr<engine::RoomService> inner_;
    CallSeen sent_, received_;
    engine::RoomListener* outer_ = nullptr;
    bool reconnecting_ = false;
};

// Counts the requests that have been posted and not yet answered.
class ObservedWeb : public engine::WebClient {
  public:
    explicit ObservedWeb(std::unique_ptr<engine::WebClient> inner) : inner_(std::move(inner)) {}
    void post(std::string url, engine::WebHeaders headers, std::string formBody,
              engine::WebDone done) override;
    void download(std::string url, engine::WebDone done) override;
    void poll() override { inner_->poll(); }
    int inFlight() const { return *inFlight_; }

  private:
    engine::WebDone counted(engine::WebDone done);
    std::unique_ptr<engine::WebClient> inner_;
    // Shared with the completions, which may outlive a poll.
    std::shared_ptr<int> inFlight_ = std::make_shared<int>(0);
};

// A fault of the simulation: a share of the dictionary lookups fails as an unreachable
// service would (the failure arrives at the next poll); everything else passes through.
class FaultyLookups : public engine::WebClient {
  public:
    FaultyLookups(std::unique_ptr<engine::WebClient> inner, double failureShare, uint64_t seed)
        : inner_(std::move(inner)), share_(failureShare), random_(seed) {}
    void post(std::string url, engine::WebHeaders headers, std::string formBody,
              engine::WebDone done) override;
    void download(std::string url, engine::WebDone done) override {
        inner_->download(std::move(url), std::move(done));
    }
    void poll() override;
    int failed() const { return failed_; }

  private:
    std::unique_ptr<engine::WebClient> inner_;
    double share_;
    engine::RandomSource random_;
    std::vector<engine::WebDone> failing_;
    int failed_ = 0;
};

}  // namespace card::kuzo::quelmar::sim

// Test clients of the room service: each records what its listener hears as short texts,
// and a Backend makes clients of one service (the in-process hub, or a real kuzo-rooms
// server on a free loopback port) so that one suite runs against both.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/room_client_ws.h"
#include "platform/room_hub.h"
#include "services/rooms/server.h"

namespace roomtest {

// One call as it arrived. sender is the actor number, which tests compare with localActorNumber().
struct ReceivedCall {
    std::string name;
    std::vector<std::string> args;
    int sender = 0;
};

// Owns one service and listens to it. Events become texts such as "joined:2" or "left:Bob", while
// calls go to a list of their own, so last() does not see them.
class RecordingClient : public engine::RoomListener {
  public:
    explicit RecordingClient(std::unique_ptr<engine::RoomService> service)
        : service(std::move(service)) {
        // this-> is needed: the plain name means the constructor's parameter, which has already
        // been moved from and is null.
        this->service->setListener(this);
    }
    // The members are destroyed after this body, so the service outlives the listener part for a
    // moment. Detaching first keeps a goodbye event from reaching a half-destroyed object.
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
        // The count is read during the callback, so the text shows the roster as it stood when the
        // join was reported.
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
    void onReconnecting() override { events.push_back("reconnecting"); }
    void onReconnected() override { events.push_back("reconnected"); }
    void onPlayerAway(const engine::RoomPlayer& player) override {
        events.push_back("away:" + player.nickname);
    }
    void onPlayerBack(const engine::RoomPlayer& player) override {
        events.push_back("back:" + player.nickname);
    }

    // Compares whole texts over the entire record. An event that may occur twice needs
    // events.clear() in between, or last(), to tell the second from the first.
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

// What the network still owes a group of clients: answers to their requests, copies of
// their calls (a call reaches every member, the sender included) and the news of a member's
// leaving. Tests on a real server
// advance their clock only when nothing is owed, so that game time never runs ahead of the
// network however slow the machine is.
struct Owed {
    using Member = std::pair<std::string, int>;  // room name, actor number
    // Summed over all clients that share this object.
    int answers = 0;
    // Per member: calls sent to it and departures from its room, not yet heard.
    std::map<Member, int> copies;
    std::set<Member> gone;  // members that hear nothing more

    // A member that has left will not poll its copies any more, so counting them would leave the
    // debt open for good.
    void expectCopy(const Member& to) {
        if (!gone.count(to)) ++copies[to];
    }
    // Does nothing when no copy is owed, so an event that was not counted beforehand cannot push
    // the number below zero.
    void heard(const Member& by) {
        auto found = copies.find(by);
        if (found != copies.end() && found->second > 0) --found->second;
    }
    // Also cancels what the member had not heard yet. Calling it twice for the same member changes
    // nothing.
    void leave(const Member& member) {
        gone.insert(member);
        copies.erase(member);
    }
    // Entries stay in the map after they fall to zero, so the counts are checked rather than
    // whether the map is empty.
    bool nothing() const {
        if (answers > 0) return false;
        for (const auto& [member, count] : copies)
            if (count > 0) return false;
        return true;
    }
};

// A pass-through room service that keeps `owed` up to date for its client.
class SettledRooms : public engine::RoomService, private engine::RoomListener {
  public:
    // Places itself between the service and the real listener: requests pass inward and add to the
    // debt, events pass outward and pay it off.
    SettledRooms(std::unique_ptr<engine::RoomService> inner, std::shared_ptr<Owed> owed)
        : inner_(std::move(inner)), owed_(std::move(owed)) {
        inner_->setListener(this);
    }
    // With the listener detached no further event can settle this client's requests, so its share
    // is taken back here. The roster is read while inner_ still exists.
    ~SettledRooms() override {
        inner_->setListener(nullptr);
        owed_->answers -= answers_;
        departing(inner_->players());
    }

    // Kept here and not handed to inner_, whose listener must remain this object for the counting
    // to work.
    void setListener(engine::RoomListener* listener) override { outer_ = listener; }
    void poll() override { inner_->poll(); }
    bool connect(const engine::RoomConnectSettings& s) override {
        return expectAnswer(inner_->connect(s));
    }
    void disconnect() override {
        // Must come before the disconnect, while the roster can still be read. It also empties
        // room_, so a following onDisconnected does not handle the departure again.
        departing(inner_->players());
        inner_->disconnect();
    }
    void setNickname(const std::string& n) override { inner_->setNickname(n); }
    bool joinLobby() override { return expectAnswer(inner_->joinLobby()); }
    bool joinRandomRoom(const engine::RoomProperties& expected, int maxPlayers) override {
        return expectAnswer(inner_->joinRandomRoom(expected, maxPlayers));
    }
    bool joinRandomOrCreateRoom(const engine::RoomProperties& expected,
                                const engine::RoomOptions& options) override {
        return expectAnswer(inner_->joinRandomOrCreateRoom(expected, options));
    }
    bool joinRoom(const std::string& name) override { return expectAnswer(inner_->joinRoom(name)); }
    bool createRoom(const std::string& name, const engine::RoomOptions& options) override {
        return expectAnswer(inner_->createRoom(name, options));
    }
    bool leaveRoom() override {
        // The roster is copied before the request, because it may be gone afterwards. A refused
        // request returns early and leaves the room's accounts untouched.
        const std::vector<engine::RoomPlayer> members = inner_->players();
        if (!expectAnswer(inner_->leaveRoom())) return false;
        departing(members);
        return true;
    }
    bool sendCall(const std::string& name, const std::vector<std::string>& args) override {
        // The roster includes the sender, so a call in a room of two adds one copy for actor 1 and
        // one for actor 2. Each copy is paid off by that member's own onCall.
        const std::vector<engine::RoomPlayer> members = inner_->players();
        if (!inner_->sendCall(name, args)) return false;
        for (const engine::RoomPlayer& p : members)
            owed_->expectCopy({inner_->roomName(), p.actorNumber});
        return true;
    }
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

  private:
    // Absence and return are passed on without counting, so a wait on Owed does not cover them.
    void onReconnecting() override {
        tell([](auto& l) { l.onReconnecting(); });
    }
    void onReconnected() override {
        tell([](auto& l) { l.onReconnected(); });
    }
    void onPlayerAway(const engine::RoomPlayer& p) override {
        tell([&](auto& l) { l.onPlayerAway(p); });
    }
    void onPlayerBack(const engine::RoomPlayer& p) override {
        tell([&](auto& l) { l.onPlayerBack(p); });
    }
    // The other members are owed the news that this client left; it hears nothing more.
    void departing(const std::vector<engine::RoomPlayer>& members) {
        // Outside a room nobody is owed anything. This also lets disconnect be followed by
        // destruction without counting the departure twice.
        if (room_.first.empty()) return;
        // When actor 2 leaves a room of two, actor 1 is owed one more item, and then actor 2's own
        // entry is erased and marked gone.
        for (const engine::RoomPlayer& p : members)
            if (p.actorNumber != room_.second) owed_->expectCopy({room_.first, p.actorNumber});
        owed_->leave(room_);
        room_ = {};
    }
    // A request refused locally gets no answer, so it must not be counted. Passes the result
    // through for the caller to return.
    bool expectAnswer(bool sent) {
        if (sent) {
            ++answers_;
            ++owed_->answers;
        }
        return sent;
    }
    void answered() {
        if (answers_ == 0) return;  // an event nobody asked for
        // Both counters move together, so answers_ stays this client's exact share and can be
        // subtracted when the connection or the client ends.
        --answers_;
        --owed_->answers;
    }
    template <typename F>
    void tell(F f) {
        // The outer listener may be null, for instance once a RecordingClient has detached itself;
        // the counting goes on regardless.
        if (outer_) f(*outer_);
    }
    void onConnectedToMaster() override {
        // Settles connect and leaveRoom alike, since both end with the client on the master
        // server.
        answered();
        tell([](auto& l) { l.onConnectedToMaster(); });
    }
    void onJoinedLobby() override {
        answered();
        tell([](auto& l) { l.onJoinedLobby(); });
    }
    void onJoinRandomFailed(int code, const std::string& m) override {
        answered();
        tell([&](auto& l) { l.onJoinRandomFailed(code, m); });
    }
    void onJoinRoomFailed(int code, const std::string& m) override {
        answered();
        tell([&](auto& l) { l.onJoinRoomFailed(code, m); });
    }
    void onCreateRoomFailed(int code, const std::string& m) override {
        answered();
        tell([&](auto& l) { l.onCreateRoomFailed(code, m); });
    }
    void onJoinedRoom() override {
        answered();
        // Set before the listener is told, so that a listener which leaves at once already has a
        // room to depart from.
        room_ = {inner_->roomName(), inner_->localActorNumber()};
        tell([](auto& l) { l.onJoinedRoom(); });
    }
    void onPlayerEntered(const engine::RoomPlayer& p) override {
        tell([&](auto& l) { l.onPlayerEntered(p); });
    }
    void onPlayerLeft(const engine::RoomPlayer& p) override {
        // Pays off the item that departing() added for this member, then marks the one who left as
        // gone, which covers members whose own side did no such accounting.
        owed_->heard(room_);
        owed_->leave({room_.first, p.actorNumber});
        tell([&](auto& l) { l.onPlayerLeft(p); });
    }
    void onCall(const std::string& name, const std::vector<std::string>& args,
                int sender) override {
        // Paid off before forwarding, so a call that the listener sends in reply is added on top
        // of a settled count.
        owed_->heard(room_);
        tell([&](auto& l) { l.onCall(name, args, sender); });
    }
    void onDisconnected(const std::string& cause) override {
        // Nothing more comes on this connection.
        owed_->answers -= answers_;
        // Zeroed so that the destructor does not subtract the same share a second time.
        answers_ = 0;
        if (!room_.first.empty()) owed_->leave(room_);
        room_ = {};
        tell([&](auto& l) { l.onDisconnected(cause); });
    }

    std::unique_ptr<engine::RoomService> inner_;
    std::shared_ptr<Owed> owed_;
    engine::RoomListener* outer_ = nullptr;
    int answers_ = 0;    // this client's share of owed_->answers
    Owed::Member room_;  // this client in its room; empty outside one
};

// Hides which transport a test runs on: tests ask for services and use them through the common
// interface.
class Backend {
  public:
    virtual ~Backend() = default;
    virtual std::unique_ptr<engine::RoomService> makeService() = 0;
    virtual bool networked() const = 0;
};

// Every service made here gets the same hub, which is what lets the clients meet.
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
        // start comes before the thread and before any makeService, which reads the port the
        // system has chosen. run then occupies the new thread until shutdown.
        server.start();
        thread = std::thread([this] { server.run(false); });
    }
    ~ServerBackend() override {
        // The order matters: join would wait forever if run had not been told to end, and
        // destroying a thread that is still joinable terminates the program.
        server.shutdown();
        thread.join();
    }
    static rooms::ServerConfig testConfig() {
        rooms::ServerConfig config;
        config.host = "127.0.0.1";
        // Port 0 asks the system for a free port, so several test processes can run side by side.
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

    // Declared before the thread that uses it, so it is constructed first and destroyed last.
    rooms::Server server;
    std::thread thread;
};

// Polls every client until `done` holds or five seconds pass; returns whether it held.
inline bool pumpUntil(const std::vector<RecordingClient*>& clients,
                      const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    // The steady clock is not affected by changes to the system time.
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The condition is tested after each full round and before the deadline, so at least one
        // round runs even with a limit of zero, and a result that arrives in the last round still
        // counts.
        for (RecordingClient* client : clients) client->service->poll();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        // Gives the server's threads time to work instead of spinning between polls.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace roomtest

// Frames from a room server, as the client reads them: the input is cut at NUL bytes into
// text frames; each becomes the event it stands for (or none) and the events are delivered
// through the client's own bookkeeping to a listener, as poll() does.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/room_events.h"
#include "platform/room_frames.h"

namespace {

// The client's view of its connection and room, fed with events instead of a network.
class FramesOnly : public engine::RoomClientBase {
  public:
    void deliver(engine::RoomEvent event) { pushEvent(std::move(event)); }
    bool connect(const engine::RoomConnectSettings&) override { return false; }
    void disconnect() override {}
    bool joinLobby() override { return false; }
    bool joinRandomRoom(const engine::RoomProperties&, int) override { return false; }
    bool joinRandomOrCreateRoom(const engine::RoomProperties&,
                                const engine::RoomOptions&) override {
        return false;
    }
    bool joinRoom(const std::string&) override { return false; }
    bool createRoom(const std::string&, const engine::RoomOptions&) override { return false; }
    bool leaveRoom() override { return false; }
    bool sendCall(const std::string&, const std::vector<std::string>&) override { return false; }
};

// What the game reads when it is told: the room's state agrees with the event.
class Checks : public engine::RoomListener {
  public:
    explicit Checks(const engine::RoomService& service) : service_(service) {}
    void onJoinedRoom() override {
        if (!service_.inRoom()) __builtin_trap();
        (void)service_.players();
        (void)service_.roomProperties();
    }
    void onCall(const std::string&, const std::vector<std::string>&, int) override {}

  private:
    const engine::RoomService& service_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FramesOnly client;
    Checks checks(client);
    client.setListener(&checks);
    std::string_view input(reinterpret_cast<const char*>(data), size);
    while (!input.empty()) {
        size_t end = input.find('\0');
        std::string_view frame = input.substr(0, end);
        (void)engine::room_frames::isShutdownFrame(frame);
        if (auto event = engine::room_frames::eventOfFrame(frame)) client.deliver(*event);
        client.poll();
        if (end == std::string_view::npos) break;
        input.remove_prefix(end + 1);
    }
    return 0;
}

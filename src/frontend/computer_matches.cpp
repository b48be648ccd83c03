#include "frontend/computer_matches.h"

#include "platform/log.h"
#include "platform/room_service.h"

namespace frontend {

ComputerMatches::ComputerMatches(GameClient& player, GameClientOptions base,
                                 std::optional<uint64_t> seed)
    : player_(player),
      base_(std::move(base)),
      seed_(seed),
      ownRooms_(player.engine().service<engine::RoomService>()) {
    player_.engine().addPoller([this] { tick(); });
}

ComputerMatches::~ComputerMatches() {
    if (opponent_) finish();
}

void ComputerMatches::start() {
    if (opponent_) finish();
    // The screen that looked for an opponent goes at the end of this frame: its listener
    // stays with the service it listened to, and its room is left.
    if (ownRooms_) {
        ownRooms_->setListener(nullptr);
        if (ownRooms_->inRoom()) ownRooms_->leaveRoom();
    }
    std::optional<uint64_t> seed;
    if (seed_) seed = *seed_ + 7919 * ++matches_;
    opponent_ = std::make_unique<card::kuzo::quelmar::LocalOpponent>(base_, seed);
    opponent_->style = style;
    player_.engine().provide<engine::RoomService>(&opponent_->playerRooms());
    player_.open("mainGame");
    seatPending_ = true;
    seated_ = false;
    // Outside a frame the scene is open already: seat at once, before its first frame.
    if (!player_.engine().inFrame()) seat();
}

void ComputerMatches::seat() {
    seatPending_ = false;
    seated_ = true;
    opponent_->start(player_);
}

void ComputerMatches::finish() {
    player_.engine().provide<engine::RoomService>(ownRooms_);
    opponent_.reset();
    seated_ = seatPending_ = false;
}

void ComputerMatches::tick() {
    if (!opponent_) return;
    const bool inMatch = player_.engine().sceneName() == "mainGame";
    if (seatPending_) {
        // The new scene is built; its match screen starts later in this frame.
        if (inMatch) seat();
        return;
    }
    if (seated_ && !inMatch) {
        engine::logInfo("the match against the computer is over");
        return finish();
    }
    opponent_->tick(player_.engine().clock().realDelta());
}

}  // namespace frontend

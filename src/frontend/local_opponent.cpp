#include "frontend/local_opponent.h"

#include "frontend/game_client.h"
#include "match/launcher.h"
#include "match/main_game_scene.h"
#include "match/move_policy.h"
#include "platform/log.h"
#include "table/main_game.h"

namespace card::kuzo::quelmar {

LocalOpponent::LocalOpponent(std::optional<uint64_t> seed)
    : hub_(std::make_shared<engine::RoomHub>()),
      playerRooms_(std::make_unique<engine::HubRoomService>(hub_)),
      opponentRooms_(std::make_unique<engine::HubRoomService>(hub_)),
      policyRandom_(seed ? *seed + 1 : std::random_device{}()) {
    frontend::GameClientOptions options;
    if (seed) options.seed = *seed + 2;
    options.rooms = opponentRooms_.get();
    opponent_ = std::make_unique<frontend::GameClient>(options);
    opponent_->settings().setText("displayName", "Computer");
    policy_ = std::make_unique<MovePolicy>(policyRandom_);
}

// The clients go first: their scenes still talk to the room services while they close.
LocalOpponent::~LocalOpponent() {
    opponent_.reset();
}

void LocalOpponent::start(frontend::GameClient& player) {
    if (player.engine().sceneName() != "mainGame") player.open("mainGame");
    opponent_->open("mainGame");
    engine::Scene* scene = player.engine().scene();
    Launcher* launcher = scene ? findLauncher(*scene) : nullptr;
    if (!launcher) {
        engine::logWarn("local opponent: the player's client shows no table");
        return;
    }
    launcher->joinMatchRoom(roomName);
    // Seated before its first frame, so that its match screen does not start matchmaking.
    // The player's room service is polled before this opponent's frame, so the player
    // makes the room and moves first.
    if (engine::Scene* own = opponent_->engine().scene())
        if (Launcher* opponentLauncher = findLauncher(*own))
            opponentLauncher->joinMatchRoom(roomName);
    engine::Engine& playerEngine = player.engine();
    playerEngine.addPoller([this, &playerEngine] { tick(playerEngine.clock().realDelta()); });
}

void LocalOpponent::tick(double realSeconds) {
    opponent_->engine().frame(realSeconds);
    play();
}

void LocalOpponent::play() {
    engine::Scene* scene = opponent_->engine().scene();
    mainGame* table = scene ? findTable(*scene) : nullptr;
    if (!table) return;
    const double now = opponent_->engine().clock().gameTime();
    const bool hasTurn = table->isLocalTurn() && table->dealShown();
    // A pause at the start of each turn, as a player would take.
    if (hasTurn && !hadTurn_) nextMoveAt_ = now + thinkSeconds;
    hadTurn_ = hasTurn;
    if (!hasTurn || now < nextMoveAt_) return;
    if (auto move = policy_->chooseMove(*table)) {
        MovePolicy::apply(*table, *move);
        nextMoveAt_ = now + thinkSeconds;
    }
}

}  // namespace card::kuzo::quelmar

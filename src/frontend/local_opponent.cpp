#include "frontend/local_opponent.h"

#include "match/launcher.h"
#include "match/main_game_scene.h"
#include "opponent/shared_words.h"
#include "platform/log.h"
#include "scoring/current_level.h"
#include "table/main_game.h"

namespace card::kuzo::quelmar {

LocalOpponent::LocalOpponent(const frontend::GameClientOptions& player,
                             std::optional<uint64_t> seed)
    : hub_(std::make_shared<engine::RoomHub>()),
      playerRooms_(std::make_unique<engine::HubRoomService>(hub_)),
      opponentRooms_(std::make_unique<engine::HubRoomService>(hub_)),
      random_(seed ? *seed + 1 : std::random_device{}()) {
    frontend::GameClientOptions options;
    options.config = player.config;
    options.web = player.web;
    if (seed) options.seed = *seed + 2;
    options.rooms = opponentRooms_.get();
    opponent_ = std::make_unique<frontend::GameClient>(options);
    opponent_->settings().setText("displayName", "Computer");
}

// The clients go first: their scenes still talk to the room services while they close.
LocalOpponent::~LocalOpponent() {
    opponent_.reset();
}

void LocalOpponent::start(frontend::GameClient& player) {
    const std::string chosen = player.settings().getText(strengthKey);
    const opponent::Strength strength =
        opponent::strengthNamed(chosen).value_or(opponent::Strength::medium);
    // The computer plays at the player's level.
    opponent_->settings().setFloat("currentLevel", currentLevel(player.settings()));
    computer_ = std::make_unique<opponent::ComputerPlayer>(
        random_, opponent::sharedWordIndex(opponent_->config().wordnetDir),
        style.value_or(opponent::styleFor(strength)));
    engine::logInfo(std::string("computer opponent plays ") + opponent::nameOf(strength));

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
}

void LocalOpponent::tick(double realSeconds) {
    // The player's client may talk to the hub through a service it was not made with.
    playerRooms_->poll();
    opponent_->engine().frame(realSeconds);
    play();
}

void LocalOpponent::play() {
    engine::Scene* scene = opponent_->engine().scene();
    mainGame* table = scene ? findTable(*scene) : nullptr;
    if (!table || !computer_) return;
    const double now = opponent_->engine().clock().gameTime();
    computer_->step(*table, now);
    answerRematch(*scene, now);
}

// The player asked for a rematch at the match's end: the computer asks too, as a person
// would press the button on its end screen.
void LocalOpponent::answerRematch(engine::Scene& scene, double now) {
    Launcher* launcher = findLauncher(scene);
    if (!launcher) return;
    const RematchSeen seen = launcher->rematchSeen();
    const bool wanted = seen.otherAsked && !seen.ownAsked && !seen.otherLeft;
    if (computer_->acceptsRematch(wanted, now)) launcher->askRematch();
}

}  // namespace card::kuzo::quelmar

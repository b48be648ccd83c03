// A second client in the same process that plays against the player: both clients meet
// in one room of an in-process hub, the player creates it (and moves first), and the
// opponent makes random legal moves (MovePolicy) with a short pause before each.
//
//   card::kuzo::quelmar::LocalOpponent opponent(seed);      // before the player's client
//   options.rooms = &opponent.playerRooms();
//   frontend::GameClient client(options);
//   opponent.start(client);                                  // opens "mainGame" on both
//
// The opponent runs one frame per frame of the player's client (a poller of its engine),
// so the same loop drives both, headless or in a window. It must outlive the player's
// client, whose scene talks to playerRooms() until it closes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/random_source.h"
#include "platform/room_hub.h"

namespace frontend {
class GameClient;
}

namespace card::kuzo::quelmar {

class MovePolicy;

class LocalOpponent {
  public:
    explicit LocalOpponent(std::optional<uint64_t> seed = std::nullopt);
    ~LocalOpponent();
    LocalOpponent(const LocalOpponent&) = delete;
    LocalOpponent& operator=(const LocalOpponent&) = delete;

    engine::RoomService& playerRooms() { return *playerRooms_; }
    void start(frontend::GameClient& player);
    frontend::GameClient& opponent() { return *opponent_; }

    // Seconds of the opponent's game time between two of its moves.
    double thinkSeconds = 1.2;
    static constexpr const char* roomName = "local-table";

  private:
    void tick(double realSeconds);
    void play();

    std::shared_ptr<engine::RoomHub> hub_;
    std::unique_ptr<engine::HubRoomService> playerRooms_, opponentRooms_;
    std::unique_ptr<frontend::GameClient> opponent_;
    engine::RandomSource policyRandom_;
    std::unique_ptr<MovePolicy> policy_;
    bool hadTurn_ = false;
    double nextMoveAt_ = 0;
};

}  // namespace card::kuzo::quelmar

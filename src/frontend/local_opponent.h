// A computer opponent in the same process: a second whole client that meets the player in
// one room of an in-process hub and plays with the computer player of src/opponent, at the
// strength the player chose on the level screen ("opponentStrength": "weak", "medium" or
// "strong"). The player creates the room (and moves first).
//
//   card::kuzo::quelmar::LocalOpponent opponent(options, seed);
//   // the player's client talks to opponent.playerRooms() (ComputerMatches swaps it in)
//   opponent.start(client);                    // seats both in "mainGame"
//   on every frame of the player's client:     opponent.tick(realSeconds);
//
// The opponent's client shares the player's web client and settings (so its dictionary
// look-ups reach the same service) but keeps its own store in memory. It runs one frame
// per frame of the player's client, so the same loop drives both, headless or in a
// window. The player's client stops talking to playerRooms() before the opponent goes.
// When the player asks for a rematch at the match's end, the computer accepts it after a
// short pause, and the new match is played in the same room.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "frontend/game_client.h"
#include "match/computer_offer.h"
#include "opponent/computer_player.h"
#include "platform/random_source.h"
#include "platform/room_hub.h"

namespace card::kuzo::quelmar {

class LocalOpponent {
  public:
    explicit LocalOpponent(const frontend::GameClientOptions& player,
                           std::optional<uint64_t> seed = std::nullopt);
    ~LocalOpponent();
    LocalOpponent(const LocalOpponent&) = delete;
    LocalOpponent& operator=(const LocalOpponent&) = delete;

    engine::RoomService& playerRooms() { return *playerRooms_; }
    // Seats both clients in the table's room and lets the computer play; the player's
    // client shows "mainGame" already, or opens it now (outside a frame). The strength is
    // read from the player's settings now, unless `style` was set.
    void start(frontend::GameClient& player);
    // One frame of the opponent's client, and its move, and the player's side of the hub.
    void tick(double realSeconds);
    frontend::GameClient& opponent() { return *opponent_; }

    // A style of play that overrides the chosen strength (tests pace it as they need).
    std::optional<opponent::PlayStyle> style;
    static constexpr const char* roomName = computerRoomName;
    static constexpr const char* strengthKey = "opponentStrength";

  private:
    void play();
    void answerRematch(engine::Scene& scene, double now);

    std::shared_ptr<engine::RoomHub> hub_;
    std::unique_ptr<engine::HubRoomService> playerRooms_, opponentRooms_;
    std::unique_ptr<frontend::GameClient> opponent_;
    engine::RandomSource random_;
    std::unique_ptr<opponent::ComputerPlayer> computer_;
};

}  // namespace card::kuzo::quelmar

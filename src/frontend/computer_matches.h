// Matches against the computer for a client that otherwise plays over the network (or
// has no room service at all): each match gets a fresh computer opponent in an in-process
// hub, and the player's client talks to that hub until it leaves the match scene; then its
// own room service is back, and the opponent goes.
//
//   frontend::ComputerMatches computer(client, options, seed);  // after the client
//   computer.start();  // from a control, a task, or before the first frame
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "frontend/game_client.h"
#include "frontend/local_opponent.h"

namespace frontend {

class ComputerMatches {
  public:
    // `base`: the options the player's client was made with (config and web for the
    // opponent's client). Adds its poller to the player's engine.
    ComputerMatches(GameClient& player, GameClientOptions base, std::optional<uint64_t> seed);
    // Gives the player's client its own service back before the opponent goes.
    ~ComputerMatches();
    ComputerMatches(const ComputerMatches&) = delete;
    ComputerMatches& operator=(const ComputerMatches&) = delete;

    // Leaves any room of the player's own service and opens "mainGame" against a new
    // computer opponent (seated on the next frame, before the match screen starts).
    void start();
    bool playing() const { return opponent_ != nullptr; }
    card::kuzo::quelmar::LocalOpponent* opponent() { return opponent_.get(); }

    // A style that overrides the chosen strength for the next matches (tests).
    std::optional<card::kuzo::quelmar::opponent::PlayStyle> style;

  private:
    void tick();
    void seat();
    void finish();

    GameClient& player_;
    GameClientOptions base_;
    std::optional<uint64_t> seed_;
    engine::RoomService* ownRooms_;  // the service the player's client was made with
    std::unique_ptr<card::kuzo::quelmar::LocalOpponent> opponent_;
    bool seatPending_ = false;
    bool seated_ = false;
    uint64_t matches_ = 0;
};

}  // namespace frontend

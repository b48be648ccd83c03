// A simulated player at one table: on its turn it draws or takes, lays out the words it can
// spell from its hand (a life of the level's length first), and then declares, sometimes
// surrenders, or drops a card no planned word uses. Every move goes through the table's own
// operations, as a player's taps would.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/game_object.h"
#include "platform/random_source.h"

namespace card::kuzo::quelmar {
class mainGame;
}

namespace card::kuzo::quelmar::sim {

struct PlayerStyle {
    double thinkSeconds = 0.4;         // game time between two moves
    int declareOneIn = 6;              // a declaration without a full hand, per decision...
    int declareAfterTurns = 4;         // ...once this many own turns of the round have passed
    int surrenderOneIn = 40;           // a surrender on the own turn, per decision
    int offTurnSurrenderOneIn = 4000;  // a surrender outside the own turn, per frame
};

class SimPlayer {
  public:
    SimPlayer(engine::RandomSource& random, PlayerStyle style, std::vector<std::string> words)
        : random_(random), style_(style), words_(std::move(words)) {}

    // One look at the table at game time `now`; makes at most one move.
    void step(mainGame& table, double now);

  private:
    using Action = std::function<void(mainGame&)>;
    void decide(mainGame& table);
    void planDeclaration(mainGame& table, bool surrender);

    engine::RandomSource& random_;
    PlayerStyle style_;
    std::vector<std::string> words_;
    std::deque<Action> queue_;
    double nextMoveAt_ = 0;
    bool hadTurn_ = false;
    int turnsThisRound_ = 0;
};

}  // namespace card::kuzo::quelmar::sim

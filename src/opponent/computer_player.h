// The computer opponent at one table: on its turn it takes the top discard when that
// improves its hand and draws from the deck otherwise, then declares when nine of its
// cards stand in words behind a life, or lays out its best words and drops the card it
// misses least. Every move goes through the table's own operations, as a player's taps
// would, so it plays through the same room interface as a person: in-process against the
// player, or as a headless client of the real room service in simulations.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "opponent/anagram_index.h"
#include "opponent/hand_plan.h"
#include "platform/random_source.h"

namespace card::kuzo::quelmar {
class mainGame;
}

namespace card::kuzo::quelmar::opponent {

enum class Strength { weak, medium, strong };

// "weak", "medium", "strong"; nullopt for any other text.
std::optional<Strength> strengthNamed(std::string_view name);
const char* nameOf(Strength strength);

// How a player paces its moves and what mistakes it makes, each as a chance of one in N
// (0: never).
struct PlayStyle {
    double thinkSeconds[2] = {0.6, 1.0};    // game time before the first move of a turn
    double actionSeconds[2] = {0.2, 0.3};   // between two moves of one turn
    double rematchSeconds[2] = {1.0, 2.5};  // before it answers a rematch the other asked for
    int missesWinOneIn = 0;                 // overlooks a winning declaration
    int sloppyDropOneIn = 0;                // drops one of the better half, not the best
    int ignoresDiscardOneIn = 0;            // draws from the deck without a look at the pile
    // Moves that a simulation wants to see, which a good player would not make.
    int declaresAnywayOneIn = 0;     // a declaration without a full hand...
    int declaresAfterTurns = 4;      // ...once this many own turns of the round have passed
    int surrendersOneIn = 0;         // a surrender on the own turn
    int surrendersOffTurnOneIn = 0;  // a surrender outside the own turn, per look
};

// The weakest makes a player's mistakes and takes a player's time; the strongest plays
// its best at once.
PlayStyle styleFor(Strength strength);

class ComputerPlayer {
  public:
    ComputerPlayer(engine::RandomSource& random, const AnagramIndex& words, PlayStyle style);

    // One look at the table at game time `now`; makes at most one move.
    void step(mainGame& table, double now);
    // It always wants a rematch the other player asked for, after a player's pause: true
    // once that pause has passed since the ask was first seen (at game time `now`).
    bool acceptsRematch(bool otherAsked, double now);

  private:
    using Action = std::function<void(mainGame&)>;
    void startTurn(double now);
    void decide(mainGame& table);
    void draw(mainGame& table);
    void finishTurn(mainGame& table);
    void layOut(mainGame& table, const HandPlan& plan);
    bool chance(int oneIn);
    double between(const double (&range)[2]);

    engine::RandomSource& random_;
    const AnagramIndex& words_;
    PlayStyle style_;
    std::deque<Action> queue_;
    // The hand with the top discard, as this turn's draw looked at it: the hand after the
    // draw shares all but its new card with it.
    std::unique_ptr<HandAnalysis> lookedAt_;
    double nextMoveAt_ = 0;
    bool hadTurn_ = false;
    bool tookDiscard_ = false;
    int turnsThisRound_ = 0;
    double rematchAt_ = -1;  // when it answers the ask it has seen; -1: none seen
};

}  // namespace card::kuzo::quelmar::opponent

// A player that makes random legal moves on a table: the local opponent and the match
// tests use it. On its turn it draws from the deck or takes the top discard, sometimes
// groups a few cards, and drops a random card. Each move goes through the table's own
// operations, exactly as a player's taps would.
#pragma once

#include <optional>
#include <vector>

#include "platform/random_source.h"

namespace card::kuzo::quelmar {

class mainGame;

enum class MoveKind { drawFromDeck, takeDiscard, groupCards, dropCard };

struct Move {
    MoveKind kind;
    std::vector<int> positions;  // hand positions: the cards to group, or the one to drop
};

// The moves the table allows its local player right now (none off its turn).
std::vector<MoveKind> legalMoves(const mainGame& table);

class MovePolicy {
  public:
    explicit MovePolicy(engine::RandomSource& random) : random_(random) {}
    virtual ~MovePolicy() = default;

    // The next move for the table's player, or none when it has nothing to do.
    virtual std::optional<Move> chooseMove(const mainGame& table);
    // Makes the move through the table's operations; false when the table refused it.
    static bool apply(mainGame& table, const Move& move);

  protected:
    engine::RandomSource& random_;
    bool groupedThisTurn_ = false;
};

}  // namespace card::kuzo::quelmar

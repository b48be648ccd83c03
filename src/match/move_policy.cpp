/*
 * Picks random moves from what the turn and the hand size allow, and plays them through the
 * table's operations. The hand size drives the cycle: at 9 cards a draw or a take leads to 10, and
 * at 10 a drop leads back to 9, with at most one grouping before it. chooseMove reads the table
 * without changing it; apply makes the change.
 */
#include "match/move_policy.h"

#include <algorithm>

#include "table/card_movement.h"
#include "table/main_game.h"

namespace card::kuzo::quelmar {

std::vector<MoveKind> legalMoves(const mainGame& table) {
    std::vector<MoveKind> moves;
    if (!table.isLocalTurn()) return moves;
    if (table.playerCardNum == 9) {
        if (!table.cardDeck.empty()) moves.push_back(MoveKind::drawFromDeck);
        if (table.discardNumber >= 1) moves.push_back(MoveKind::takeDiscard);
    } else if (table.playerCardNum == 10) {
        moves.push_back(MoveKind::groupCards);
        moves.push_back(MoveKind::dropCard);
    }
    return moves;
}

std::optional<Move> MovePolicy::chooseMove(const mainGame& table) {
    std::vector<MoveKind> moves = legalMoves(table);
    if (moves.empty()) return std::nullopt;
    // A non-empty move list means the hand holds 9 or 10 cards, so whatever is not 9 below is 10.
    const int handSize = static_cast<int>(table.playerCardNum);
    if (handSize == 9) {
        // A turn begins at 9 cards, so the draw step is where the grouping allowance is renewed.
        groupedThisTurn_ = false;
        return Move{moves[static_cast<size_t>(random_.range(0, static_cast<int>(moves.size())))],
                    {}};
    }
    // One chance in three, at most once per turn; otherwise the turn ends with a drop.
    if (!groupedThisTurn_ && random_.range(0, 3) == 0) {
        groupedThisTurn_ = true;
        std::vector<int> all;
        for (int i = 0; i < handSize; ++i) all.push_back(i);
        std::vector<int> chosen;
        // The upper bound is exclusive, as the indexing below relies on, so a group has 2 to 4
        // cards.
        int size = random_.range(2, 5);
        for (int i = 0; i < size && !all.empty(); ++i) {
            int k = random_.range(0, static_cast<int>(all.size()));
            chosen.push_back(all[static_cast<size_t>(k)]);
            // Removing the chosen position keeps a card from entering the group twice.
            all.erase(all.begin() + k);
        }
        return Move{MoveKind::groupCards, chosen};
    }
    return Move{MoveKind::dropCard, {random_.range(0, handSize)}};
}

bool MovePolicy::apply(mainGame& table, const Move& move) {
    // Draws, takes and drops are judged by the hand count: 9 must become 10, or 10 become 9, else
    // the move counts as refused.
    const float before = table.playerCardNum;
    switch (move.kind) {
        case MoveKind::drawFromDeck:
            table.pullFromDeck();
            return table.playerCardNum == before + 1;
        case MoveKind::takeDiscard:
            table.pullDiscard();
            return table.playerCardNum == before + 1;
        case MoveKind::groupCards: {
            // Select the cards by tapping them, in the group's order.
            std::vector<engine::GameObject*> cards;
            for (int p : move.positions)
                if (auto* card = table.handCard(p)) cards.push_back(card);
            table.changeSelectStatus();
            for (auto* card : cards)
                if (auto* m = table.movementOf(*card)) {
                    m->selected = false;
                    m->selectCard();
                }
            table.createGroup();
            return true;
        }
        case MoveKind::dropCard: {
            if (move.positions.empty()) return false;
            engine::GameObject* card = table.handCard(move.positions.front());
            if (!card) return false;
            table.dropCard(*card);
            return table.playerCardNum == before - 1;
        }
    }
    return false;
}

}  // namespace card::kuzo::quelmar

/*
 * Plays one side of a game, at most one move per call of step(). step() first looks at the state
 * of the table and the thinking time, then runs the oldest queued action or, with none queued,
 * calls decide(). That draws, drops a card, or has planDeclaration() queue the groups and a
 * closing declaration or surrender for later steps. The queue is emptied whenever play stops, so a
 * plan cannot run on into another round.
 */
#include "sim/sim_player.h"

#include <algorithm>

#include "platform/engine.h"
#include "platform/settings_store.h"
#include "sim/word_plan.h"
#include "table/card_movement.h"
#include "table/main_game.h"

namespace card::kuzo::quelmar::sim {
namespace {

std::vector<std::string> handCodes(const mainGame& table) {
    std::vector<std::string> codes;
    for (int i = 0; i < static_cast<int>(table.playerCardNum); ++i) {
        engine::GameObject* card = table.handCard(i);
        // An empty place still gets an entry, so an index into the codes is also a position for
        // handCard().
        codes.push_back(card ? mainGame::codeOf(*card) : std::string());
    }
    return codes;
}

// Selects the cards in order and makes them a life or a group.
void makeGroup(mainGame& table, const std::vector<engine::Handle>& cards, bool asLife) {
    table.changeSelectStatus();
    for (const engine::Handle& h : cards) {
        // The plan was made in an earlier step; if a card has gone since, no life or group is
        // made.
        engine::GameObject* card = h.get();
        if (!card) return;
        if (auto* m = table.movementOf(*card)) {
            // Cleared first, so that selectCard() starts from an unselected card whatever state it
            // was left in.
            m->selected = false;
            m->selectCard();
        }
    }
    if (asLife)
        table.createLife();
    else
        table.createGroup();
}

}  // namespace

void SimPlayer::step(mainGame& table, double now) {
    const bool playing =
        table.dealShown() && !table.kuzoClickedBool && !table.roundOver() && !table.matchEnded();
    if (!playing) {
        queue_.clear();
        hadTurn_ = false;
        // Only a deal not yet shown restarts the count; other pauses keep it.
        if (!table.dealShown()) turnsThisRound_ = 0;
        return;
    }
    if (!table.isLocalTurn()) {
        hadTurn_ = false;
        if (random_.range(0, style_.offTurnSurrenderOneIn) == 0) table.surrenderGame();
        return;
    }
    // The first look at a turn only starts the clock: with 0.4 seconds to think, a turn seen at
    // 10.0 has its first move at 10.4 and its second no sooner than 10.8.
    if (!hadTurn_) {
        nextMoveAt_ = now + style_.thinkSeconds;
        ++turnsThisRound_;
    }
    hadTurn_ = true;
    if (now < nextMoveAt_) return;
    nextMoveAt_ = now + style_.thinkSeconds;
    if (!queue_.empty()) {
        Action next = std::move(queue_.front());
        queue_.pop_front();
        next(table);
        return;
    }
    decide(table);
}

void SimPlayer::decide(mainGame& table) {
    if (table.playerCardNum == 9) {
        // With a discard there, it is taken one time in four; an empty deck leaves no other
        // choice.
        const bool take = table.discardNumber >= 1 && random_.range(0, 3) == 0;
        if (take || table.cardDeck.empty())
            table.pullDiscard();
        else
            table.pullFromDeck();
        return;
    }
    if (table.playerCardNum != 10) return;
    const int level =
        static_cast<int>(table.engine().require<engine::SettingsStore>().getFloat("currentLevel"));
    WordPlan plan = planWords(handCodes(table), level, words_);
    const bool fullHand = plan.hasLife && plan.covered >= 9;
    // With the default of 4 turns, the random number is first drawn on the fifth. Before that,
    // only a full hand leads to a declaration.
    const bool tryAnyway =
        turnsThisRound_ > style_.declareAfterTurns && random_.range(0, style_.declareOneIn) == 0;
    // This only fills the queue; the first group is laid out by a later step.
    if (fullHand || tryAnyway) return planDeclaration(table, false);
    if (random_.range(0, style_.surrenderOneIn) == 0) return planDeclaration(table, true);
    // Drop a card that no planned word uses.
    std::vector<bool> used(10, false);
    for (const PlannedGroup& g : plan.groups)
        for (int p : g.positions) used[static_cast<size_t>(p)] = true;
    std::vector<int> free;
    for (int i = 0; i < 10; ++i)
        if (!used[static_cast<size_t>(i)]) free.push_back(i);
    // If the planned words use all ten cards, the last one is dropped.
    int position = free.empty()
                       ? 9
                       : free[static_cast<size_t>(random_.range(0, static_cast<int>(free.size())))];
    if (engine::GameObject* card = table.handCard(position)) table.dropCard(*card);
}

void SimPlayer::planDeclaration(mainGame& table, bool surrender) {
    const int level =
        static_cast<int>(table.engine().require<engine::SettingsStore>().getFloat("currentLevel"));
    WordPlan plan = planWords(handCodes(table), level, words_);
    // The groups fill positions 0-8 in order; the tenth card stays out of them.
    int covered = 0;
    for (size_t k = 0; k < plan.groups.size(); ++k) {
        const PlannedGroup& group = plan.groups[k];
        // Groups of 4, 3 and 3 would make 10: the first two bring the count to 7, and the third is
        // left out.
        if (covered + static_cast<int>(group.positions.size()) > 9) break;
        covered += static_cast<int>(group.positions.size());
        std::vector<engine::Handle> cards;
        // Positions hold only for the hand as it is now, so the actions keep the cards themselves.
        for (int p : group.positions) cards.emplace_back(table.handCard(p));
        const bool asLife = k == 0 && plan.hasLife;
        queue_.push_back([cards, asLife](mainGame& t) { makeGroup(t, cards, asLife); });
    }
    if (surrender)
        queue_.push_back([](mainGame& t) { t.surrenderGame(); });
    else
        queue_.push_back([](mainGame& t) { t.declareKuzo(); });
}

}  // namespace card::kuzo::quelmar::sim

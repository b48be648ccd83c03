#include "opponent/computer_player.h"

#include <algorithm>

#include "opponent/turn_choice.h"
#include "platform/engine.h"
#include "platform/settings_store.h"
#include "scoring/current_level.h"
#include "table/card_movement.h"
#include "table/main_game.h"

namespace card::kuzo::quelmar::opponent {
namespace {

// The codes of the hand by position; a special card counts as one whatever letter it was
// given, since it can be given another.
std::vector<std::string> handCodes(const mainGame& table) {
    std::vector<std::string> codes;
    for (int i = 0; i < static_cast<int>(table.playerCardNum); ++i) {
        engine::GameObject* card = table.handCard(i);
        if (!card)
            codes.emplace_back();
        else
            codes.push_back(mainGame::countsAsSpecial(*card) ? specialCode
                                                             : mainGame::codeOf(*card));
    }
    return codes;
}

int levelOf(const mainGame& table) {
    const float level = currentLevel(table.engine().require<engine::SettingsStore>());
    return level >= shortestWord && level <= longestWord ? static_cast<int>(level) : 3;
}

std::vector<engine::Handle> cardsAt(const mainGame& table, const std::vector<int>& positions) {
    std::vector<engine::Handle> cards;
    for (int p : positions) cards.emplace_back(table.handCard(p));
    return cards;
}

// Selects the cards in the word's order, as taps would, and makes them a life or a group.
void makeGroup(mainGame& table, const std::vector<engine::Handle>& cards, bool asLife) {
    table.changeSelectStatus();
    for (const engine::Handle& h : cards) {
        engine::GameObject* card = h.get();
        if (!card) return;
        if (auto* m = table.movementOf(*card)) {
            m->selected = false;
            m->selectCard();
        }
    }
    if (asLife)
        table.createLife();
    else
        table.createGroup();
    table.changeSelectStatus();
}

}  // namespace

std::optional<Strength> strengthNamed(std::string_view name) {
    if (name == "weak") return Strength::weak;
    if (name == "medium") return Strength::medium;
    if (name == "strong") return Strength::strong;
    return std::nullopt;
}

const char* nameOf(Strength strength) {
    switch (strength) {
        case Strength::weak:
            return "weak";
        case Strength::medium:
            return "medium";
        case Strength::strong:
            return "strong";
    }
    return "strong";
}

PlayStyle styleFor(Strength strength) {
    PlayStyle style;
    switch (strength) {
        case Strength::weak:
            style.thinkSeconds[0] = 2.5, style.thinkSeconds[1] = 7.0;
            style.actionSeconds[0] = 0.7, style.actionSeconds[1] = 1.6;
            style.missesWinOneIn = 3;
            style.sloppyDropOneIn = 2;
            style.ignoresDiscardOneIn = 3;
            break;
        case Strength::medium:
            style.thinkSeconds[0] = 1.2, style.thinkSeconds[1] = 3.0;
            style.actionSeconds[0] = 0.4, style.actionSeconds[1] = 0.8;
            style.missesWinOneIn = 8;
            style.sloppyDropOneIn = 5;
            style.ignoresDiscardOneIn = 6;
            break;
        case Strength::strong:
            break;
    }
    return style;
}

ComputerPlayer::ComputerPlayer(engine::RandomSource& random, const AnagramIndex& words,
                               PlayStyle style)
    : random_(random), words_(words), style_(style) {}

bool ComputerPlayer::chance(int oneIn) {
    return oneIn > 0 && random_.range(0, oneIn) == 0;
}

double ComputerPlayer::between(const double (&range)[2]) {
    const int steps = 100;
    return range[0] + (range[1] - range[0]) * random_.range(0, steps + 1) / steps;
}

void ComputerPlayer::startTurn(double now) {
    queue_.clear();
    tookDiscard_ = false;
    ++turnsThisRound_;
    nextMoveAt_ = now + between(style_.thinkSeconds);
}

bool ComputerPlayer::acceptsRematch(bool otherAsked, double now) {
    if (!otherAsked) {
        rematchAt_ = -1;
        return false;
    }
    if (rematchAt_ < 0) rematchAt_ = now + between(style_.rematchSeconds);
    return now >= rematchAt_;
}

void ComputerPlayer::step(mainGame& table, double now) {
    const bool playing =
        table.dealShown() && !table.kuzoClickedBool && !table.roundOver() && !table.matchEnded();
    if (!playing) {
        queue_.clear();
        hadTurn_ = false;
        if (!table.dealShown()) turnsThisRound_ = 0;
        return;
    }
    if (!table.isLocalTurn()) {
        if (hadTurn_) queue_.clear();
        hadTurn_ = false;
        if (chance(style_.surrendersOffTurnOneIn)) table.surrenderGame();
        return;
    }
    if (!hadTurn_) startTurn(now);
    hadTurn_ = true;
    if (now < nextMoveAt_) return;
    nextMoveAt_ = now + between(style_.actionSeconds);
    if (!queue_.empty()) {
        Action next = std::move(queue_.front());
        queue_.pop_front();
        next(table);
        return;
    }
    decide(table);
}

void ComputerPlayer::decide(mainGame& table) {
    if (table.playerCardNum == 9) return draw(table);
    if (table.playerCardNum == 10) return finishTurn(table);
}

void ComputerPlayer::draw(mainGame& table) {
    const std::string discard = table.topDiscardCode();
    const bool look = !discard.empty() && !chance(style_.ignoresDiscardOneIn);
    lookedAt_.reset();
    if (look) {
        std::vector<std::string> withDiscard = handCodes(table);
        withDiscard.push_back(discard);
        lookedAt_ = std::make_unique<HandAnalysis>(std::move(withDiscard), words_, cardValues());
    }
    const bool take =
        table.cardDeck.empty() || (lookedAt_ && worthTakingDiscard(*lookedAt_, levelOf(table)));
    if (take && !discard.empty()) {
        tookDiscard_ = true;
        table.pullDiscard();
    } else {
        table.pullFromDeck();
    }
}

void ComputerPlayer::finishTurn(mainGame& table) {
    const HandAnalysis hand(handCodes(table), words_, cardValues(), lookedAt_.get());
    lookedAt_.reset();
    const int level = levelOf(table);
    int keep = -1;
    if (tookDiscard_)
        if (engine::GameObject* taken = table.lastPulledCard.get())
            for (int p = 0; p < hand.cardCount(); ++p)
                if (table.handCard(p) == taken) keep = p;
    const std::vector<RankedDrop> drops = rankDrops(hand, level, keep);
    if (drops.empty()) return;
    const RankedDrop& best = drops.front();
    if (chance(style_.surrendersOneIn)) {
        queue_.push_back([](mainGame& t) { t.surrenderGame(); });
        return;
    }
    const bool bluff =
        turnsThisRound_ > style_.declaresAfterTurns && chance(style_.declaresAnywayOneIn);
    if ((best.plan.complete && !chance(style_.missesWinOneIn)) || bluff) {
        // The words fill positions 0-8 in order; the card left out ends at position 9.
        layOut(table, best.plan);
        queue_.push_back([](mainGame& t) { t.declareKuzo(); });
        return;
    }
    size_t pick = 0;
    if (chance(style_.sloppyDropOneIn))
        pick = static_cast<size_t>(random_.range(0, static_cast<int>((drops.size() + 1) / 2)));
    const RankedDrop& chosen = drops[pick];
    // Laid out first, so that a declaration of the other player finds the words standing.
    layOut(table, chosen.plan);
    const engine::Handle dropped(table.handCard(chosen.position));
    queue_.push_back([dropped](mainGame& t) {
        if (engine::GameObject* card = dropped.get()) t.dropCard(*card);
    });
}

void ComputerPlayer::layOut(mainGame& table, const HandPlan& plan) {
    // Earlier groups go first: the new words replace them wholesale.
    if (!table.allGroup.empty()) queue_.push_back([](mainGame& t) { t.breakAllGroups(); });
    for (size_t k = 0; k < plan.words.size(); ++k) {
        const PlannedWord& word = plan.words[k];
        for (const auto& [position, letter] : word.specialAs) {
            const engine::Handle card(table.handCard(position));
            // An init-capture: clang 14 cannot capture a structured binding by name.
            queue_.push_back([card, letter = letter](mainGame& t) {
                if (engine::GameObject* c = card.get()) {
                    t.setSpecialCard(*c);
                    t.changeSpecialCard(engine::TextLabel(letter));
                }
            });
        }
        const bool asLife = k == 0 && plan.hasLife;
        queue_.push_back([cards = cardsAt(table, word.positions), asLife](mainGame& t) {
            makeGroup(t, cards, asLife);
        });
    }
}

}  // namespace card::kuzo::quelmar::opponent

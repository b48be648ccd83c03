/*
 * Turns hand plans into numbers and compares them. Both choices rest on handScore: rankDrops
 * scores the hand left by each possible drop, and worthTakingDiscard sets the best of those
 * against the hand without the discard. The functions keep no state between calls.
 */
#include "opponent/turn_choice.h"

#include <algorithm>
#include <bit>

namespace card::kuzo::quelmar::opponent {
namespace {

constexpr float winningHand = 1000;
constexpr float standingLife = 40;
// What a card from the closed deck is worth to a hand, on average: a taken discard must
// beat it to be worth showing the other player what one collects.
constexpr float deckDrawWorth = 4;

}  // namespace

float handScore(const HandPlan& plan) {
    if (plan.complete) return winningHand;
    // A life with 6 covered cards worth 14 and 5 left outside scores 40 + 14 + 18 - 2.5 = 69.5.
    return (plan.hasLife ? standingLife : 0) + plan.coveredValue + 3.0f * plan.covered -
           0.5f * plan.unusedValue;
}

std::vector<RankedDrop> rankDrops(const HandAnalysis& hand, int level, int keep) {
    std::vector<RankedDrop> drops;
    for (int p = 0; p < hand.cardCount(); ++p) {
        if (p == keep) continue;
        const CardSet kept = static_cast<CardSet>(hand.allCards() & ~(1u << p));
        HandPlan plan = hand.bestPlan(kept, level);
        // Scored before the plan is moved into the list, which empties it.
        const float score = handScore(plan);
        drops.push_back({p, std::move(plan), score});
    }
    // Stable, so drops of equal score stay in hand order and the choice is repeatable.
    std::stable_sort(drops.begin(), drops.end(),
                     [](const RankedDrop& a, const RankedDrop& b) { return a.score > b.score; });
    return drops;
}

bool worthTakingDiscard(const std::vector<std::string>& hand, const std::string& discard, int level,
                        const AnagramIndex& index, const LetterValues& values) {
    if (discard.empty()) return false;
    std::vector<std::string> withDiscard = hand;
    withDiscard.push_back(discard);
    return worthTakingDiscard(HandAnalysis(withDiscard, index, values), level);
}

// The discard must be the last card: its bit is cleared to score the present hand, and it is
// barred from the drops.
bool worthTakingDiscard(const HandAnalysis& ten, int level) {
    if (ten.cardCount() == 0) return false;
    const int taken = ten.cardCount() - 1;
    const float now =
        handScore(ten.bestPlan(static_cast<CardSet>(ten.allCards() & ~(1u << taken)), level));
    const std::vector<RankedDrop> drops = rankDrops(ten, level, taken);
    return !drops.empty() && drops.front().score > now + deckDrawWorth;
}

}  // namespace card::kuzo::quelmar::opponent

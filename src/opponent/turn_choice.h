// The computer opponent's choices on its turn, as plain functions of the hand: whether the
// top discard is worth taking, and which card to drop (or whether to declare) once it
// holds ten. A hand is judged by its best plan: a winning declaration above everything,
// then a standing life, then the value its words cover against the value left outside.
#pragma once

#include <string>
#include <vector>

#include "opponent/hand_plan.h"

namespace card::kuzo::quelmar::opponent {

// How good a hand of nine is to hold, by its best plan.
float handScore(const HandPlan& plan);

// Takes the top discard when keeping it (and dropping one of the nine) scores better than
// the hand as it stands by more than a card from the deck is worth on average.
bool worthTakingDiscard(const std::vector<std::string>& hand, const std::string& discard, int level,
                        const AnagramIndex& index, const LetterValues& values);
// The same for the analysis of the hand with the discard as its last card.
bool worthTakingDiscard(const HandAnalysis& withDiscard, int level);

struct RankedDrop {
    int position;   // the card to drop, or to leave outside a declaration
    HandPlan plan;  // the best plan of the nine kept
    float score;
};

// Every card of a ten-card hand as the one to drop, best first; `keep` (a position, or
// -1) is never dropped: the card just taken from the discard pile stays.
std::vector<RankedDrop> rankDrops(const HandAnalysis& hand, int level, int keep = -1);

}  // namespace card::kuzo::quelmar::opponent

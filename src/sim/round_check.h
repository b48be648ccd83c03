// The agreement check of kuzo-sim: what each client held when it evaluated a round, and
// what two such records must share for the two tables to have played the same round.
#pragma once

#include <string>
#include <vector>

#include "scoring/score_page.h"
#include "table/card_rules.h"

namespace card::kuzo::quelmar::sim {

// What one client held when it evaluated a round.
struct RoundSnapshot {
    RoundResult result;
    std::string turnHolder, declarer;
    CodeList deck;  // sorted
    float discards = 0;
};

// Where the two clients' records of one round disagree; empty when they agree: the same
// turn holder, declarer, deck and discard count, "points" that add up to 202, mirrored
// transfers, and both scored or both unscored.
std::vector<std::string> roundProblems(const RoundSnapshot& x, const RoundSnapshot& y);

}  // namespace card::kuzo::quelmar::sim

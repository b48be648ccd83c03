/*
 * Compares two clients' records of a round field by field and collects a text for each difference
 * instead of stopping at the first.
 */
#include "sim/round_check.h"

namespace card::kuzo::quelmar::sim {

std::vector<std::string> roundProblems(const RoundSnapshot& x, const RoundSnapshot& y) {
    std::vector<std::string> problems;
    if (x.turnHolder != y.turnHolder)
        problems.push_back("turn holder " + x.turnHolder + " / " + y.turnHolder);
    if (x.declarer != y.declarer) problems.push_back("declarer " + x.declarer + " / " + y.declarer);
    if (x.deck != y.deck) problems.push_back("decks differ");
    if (x.discards != y.discards) problems.push_back("discard counts differ");
    if (x.result.pointsAfter + y.result.pointsAfter != 202)
        problems.push_back("points do not add up to 202");
    // One side's gain must be the other's loss: +5 against -5 passes, +5 against +5 does not.
    if (x.result.transfer.change() != -y.result.transfer.change())
        problems.push_back("transfers are not mirrored");
    if (x.result.settled != y.result.settled) problems.push_back("one client left it unscored");
    return problems;
}

}  // namespace card::kuzo::quelmar::sim

#include "services/backend/ranking.h"

namespace backend {

double reportBaseline(const std::optional<double>& lastPoints) {
    if (!lastPoints) return kMatchStartPoints;
    // A match ends at 202 or more, or at 0 or less; without this, the first round of the
    // next match would be measured from the previous match's end (a loss would then be
    // rewarded with up to 101 points, and a win would hide the next match's gains).
    if (*lastPoints >= kMatchWinPoints || *lastPoints <= 0) return kMatchStartPoints;
    return *lastPoints;
}

ReportOutcome applyReport(const ScoreState& state, double reportedPoints) {
    if (reportedPoints == 0) return {state, 0};
    // The same points again is the same report again: the game sends a report until it
    // is answered, and it reports 101 before the first round of every match, so even a
    // match's end is never followed by an equal end of its own.
    if (state.lastPoints && *state.lastPoints == reportedPoints) return {state, 0};
    ReportOutcome outcome{state, 0};
    outcome.state.lastPoints = reportedPoints;
    if (reportedPoints == kMatchStartPoints) return outcome;  // a new match begins
    double rise = reportedPoints - reportBaseline(state.lastPoints);
    if (rise > 0) {
        outcome.gained = rise;
        outcome.state.score += rise;
    }
    return outcome;
}

}  // namespace backend

// How match-point reports turn into the overall score that players are ranked by.
//
// The game reports its match points after every round: 101 at the start of a match, then
// the running points (202 or more a win, 0 or less a loss). The overall score is the sum
// of the points won over all rounds: each report adds what the points rose since the
// player's previous report, and a fall adds nothing.
#pragma once

#include <optional>

namespace backend {

inline constexpr double kMatchStartPoints = 101;
inline constexpr double kMatchWinPoints = 202;

struct ScoreState {
    double score = 0;                  // overall score
    std::optional<double> lastPoints;  // match points of the last report, if any
};

struct ReportOutcome {
    ScoreState state;
    double gained = 0;  // what the report added to the score (0 when it rose by nothing)
};

// The baseline a report is measured from: the last reported points, or 101 when there are
// none or when the last report ended a match (the next report belongs to a new match).
double reportBaseline(const std::optional<double>& lastPoints);

// Applies one report. 0 is the rank-list request, not a result: it changes nothing.
ReportOutcome applyReport(const ScoreState& state, double reportedPoints);

}  // namespace backend

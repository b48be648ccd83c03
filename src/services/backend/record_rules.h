// What a player's record may be told: the match points of a score report and the counters
// of a collectables upload. Both come from the game as texts; anything the game's own
// rules cannot produce is refused before it reaches the store.
#pragma once

#include <optional>
#include <string_view>

namespace backend {

// One round moves at most nine cards' worth of points (nine special cards at 20), and a
// match goes on only while the points are 1 to 201. So a report lies in -179 to 381.
inline constexpr long long kMostPointsOneRoundMoves = 9 * 20;
inline constexpr long long kLowestReportedPoints = 1 - kMostPointsOneRoundMoves;
inline constexpr long long kHighestReportedPoints = 201 + kMostPointsOneRoundMoves;

// The game keeps its counters as 32-bit floats, which hold every whole number up to 2^24
// exactly; beyond that a counter could not be counted on.
inline constexpr long long kHighestCount = 1LL << 24;
inline constexpr int kAchievementEntries = 10;

// The points of a score report: a whole decimal number ("-12", "150") within the bounds
// above; nullopt for anything else (fractions, exponents, signs other than a leading "-").
std::optional<long long> reportedPoints(std::string_view text);

// A counter as the game writes it: decimal digits, no sign, no leading zero, at most
// kHighestCount.
bool isCount(std::string_view text);

// The achievement text: ten counters, each followed by ",", the last comma optional (the
// game's start-up default has it, its own updates do not).
bool isAchievementList(std::string_view text);

}  // namespace backend

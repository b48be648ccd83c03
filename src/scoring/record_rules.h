// The match's records as plain functions of the stored texts: counters kept as decimal
// texts, the achievement counters, the achievements screen's lines, the table's standing
// labels and the score screen's row geometry. The screens read and write the settings;
// these only compute.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace card::kuzo::quelmar {

// A counter stored as text, increased: "0" -> "1", "9" -> "10". A text that is not a
// number counts as 0, so a missing counter starts over instead of stopping the count.
std::string increasedCounter(std::string_view counter, double by = 1);

// The achievement counters after a match won: entry `id` plus `increment`, then entries
// 7, 8 and 9 each raised to `score` when lower, joined by "," without a trailing comma.
// Empty entries are dropped when reading; a text with fewer than ten entries is filled up
// with zeros first, and an entry that is not a number counts as 0, so the update always
// lands on the entry it names. A `score` that is not a number raises nothing. An id
// outside 0..9 changes no entry (the score entries are still raised).
std::string updatedAchievementText(std::string_view stored, int id, float increment,
                                   std::string_view score);

inline constexpr int achievementCount = 10;
inline constexpr int firstScoreAchievement = 7;

// The achievements screen reads the stored text into its values: entry i replaces
// values[i]; an entry that is not a number, or one past the end of `values`, is skipped.
void readAchievedValues(std::string_view stored, std::vector<float>& values);
// heading + " (" + achieved + "/" + target + ")".
std::string achievementTitle(std::string_view heading, float achieved, float target);

// The table's standing labels for the local points: each side shows its points as coins
// plus kuzo markers worth 50 each (below 50: no marker; 50 up to 151: one; 152 or more:
// two), so that coins + 50 x kuzo is that side's points and the two sides add up to 202.
struct StandingLabels {
    std::string playerCoin, playerKuzo, oppCoin, oppKuzo;
};
StandingLabels standingLabels(float points);

// Score screen rows: the card at position i is centred at 115 i - 451; a group's bar and
// word button at the centre of its cards.
inline constexpr float rowSpacing = 115;
inline constexpr float rowStartX = -451;
float rowX(int position);
float groupCentreX(int start, int size);

// "Next Round Starts in " + seconds + "s".
std::string countdownText(float seconds);

}  // namespace card::kuzo::quelmar

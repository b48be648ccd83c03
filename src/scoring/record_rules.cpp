/*
 * Computes new record texts, standing labels and card positions from the values passed in, and
 * leaves storing them to the caller. Counters travel as text: they are parsed, changed as numbers
 * and formatted back. updatedAchievementText writes the comma-separated form that
 * readAchievedValues reads, so the position of an entry is what identifies it.
 */
#include "scoring/record_rules.h"

#include <algorithm>

#include "common/text.h"
#include "scoring/round_rules.h"

namespace card::kuzo::quelmar {
namespace {

double numberOr(std::string_view text, double fallback) {
    auto number = common::parseNumber(text);
    return number ? *number : fallback;
}

struct Standing {
    float coins;
    int kuzo;
};

// Splits points into coins and markers worth 50: 49 gives 49 and 0, 50 gives 0 and 1, 151 gives
// 101 and 1, 152 gives 52 and 2. Points outside 0..allPoints are clamped first.
Standing standingOf(float points) {
    float p = std::clamp(points, 0.0f, allPoints);
    if (p < 50) return {p, 0};
    if (p < 152) return {p - 50, 1};
    return {p - 100, 2};
}

}  // namespace

std::string increasedCounter(std::string_view counter, double by) {
    return common::formatNumber(numberOr(counter, 0) + by);
}

std::string updatedAchievementText(std::string_view stored, int id, float increment,
                                   std::string_view score) {
    std::vector<std::string> entries = common::splitNonEmpty(stored, ',');
    // The filling makes the fixed indices below valid. A longer text keeps its extra entries.
    if (entries.size() < achievementCount) entries.resize(achievementCount, "0");
    auto asFloat = [](const std::string& entry) { return static_cast<float>(numberOr(entry, 0)); };
    if (id >= 0 && id < static_cast<int>(entries.size()))
        entries[id] = common::formatNumber(asFloat(entries[id]) + increment);
    // The score entries can rise but not fall: a score of 60 turns "40,60,80" into "60,60,80".
    // This runs after the increment, so an incremented score entry is compared with its new value.
    if (auto best = common::parseNumber(score)) {
        const float bestScore = static_cast<float>(*best);
        for (int i = firstScoreAchievement; i < achievementCount; ++i)
            if (asFloat(entries[i]) < bestScore) entries[i] = common::formatNumber(bestScore);
    }
    std::string text;
    for (size_t i = 0; i < entries.size(); ++i) text += (i ? "," : "") + entries[i];
    return text;
}

// A skipped entry leaves the value the caller put there, where updatedAchievementText would take
// it as 0. The vector is not resized.
void readAchievedValues(std::string_view stored, std::vector<float>& values) {
    std::vector<std::string> entries = common::splitNonEmpty(stored, ',');
    for (size_t i = 0; i < entries.size() && i < values.size(); ++i)
        if (auto number = common::parseNumber(entries[i])) values[i] = static_cast<float>(*number);
}

std::string achievementTitle(std::string_view heading, float achieved, float target) {
    return std::string(heading) + " (" + common::formatNumber(achieved) + "/" +
           common::formatNumber(target) + ")";
}

// Each side is split on its own: 120 points show as 70 coins and 1 marker, the other side's 82 as
// 32 and 1.
StandingLabels standingLabels(float points) {
    Standing own = standingOf(points);
    Standing other = standingOf(allPoints - points);
    return {common::formatNumber(own.coins), std::to_string(own.kuzo),
            common::formatNumber(other.coins), std::to_string(other.kuzo)};
}

float rowX(int position) {
    return rowSpacing * static_cast<float>(position) + rowStartX;
}

// This is the midpoint between the first and last card: start 2 and size 3 give position 3, the
// middle card, at x = -106.
float groupCentreX(int start, int size) {
    return (static_cast<float>(start) + static_cast<float>(size) * 0.5f - 0.5f) * rowSpacing +
           rowStartX;
}

std::string countdownText(float seconds) {
    return "Next Round Starts in " + common::formatNumber(seconds) + "s";
}

}  // namespace card::kuzo::quelmar

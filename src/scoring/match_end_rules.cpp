/*
 * Works out what the end screen says from plain values: the final points, the medals found by
 * comparing two stored counter texts, and the state and wording of the rematch window. Nothing is
 * kept between calls, so the caller passes the full set of rematch flags each time. rematchPhase
 * decides whether the window is open, agreed or closed; rematchLine words the first two and
 * rematchClosedReason the last.
 */
#include "scoring/match_end_rules.h"

#include <algorithm>
#include <charconv>

#include "common/text.h"
#include "scoring/round_rules.h"

namespace card::kuzo::quelmar {
namespace {

// The counters of a stored achievement text; empty entries dropped, others as numbers.
std::vector<float> countersOf(std::string_view text) {
    std::vector<float> counters;
    size_t start = 0;
    // Without a further comma the entry runs to the end of the text, and the next start lies one
    // past it, which ends the loop. "3,,x" gives {3, 0}: the empty entry is dropped, so later
    // counters move down one index.
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view entry = text.substr(start, end - start);
        if (!entry.empty()) {
            float value = 0;
            auto [ptr, ec] = std::from_chars(entry.data(), entry.data() + entry.size(), value);
            // The whole entry has to parse: "5x" counts as 0, not as 5.
            counters.push_back(ec == std::errc() && ptr == entry.data() + entry.size() ? value : 0);
        }
        start = end + 1;
    }
    return counters;
}

// A counter the text does not reach reads as 0, so texts shorter than the list of lines can still
// be compared.
float counterAt(const std::vector<float>& counters, size_t i) {
    return i < counters.size() ? counters[i] : 0;
}

}  // namespace

std::string matchTitle(bool won) {
    return won ? "You won" : "You lost";
}

// Clamping comes first so that both sides add up to allPoints: 210 ends as 202 and 0, and -5 as 0
// and 202.
EndPoints endPoints(float localPoints) {
    const float own = std::clamp(localPoints, 0.0f, allPoints);
    return {own, allPoints - own};
}

std::string pointsLine(float points) {
    return common::formatNumber(points) + " points";
}

std::vector<std::string> earnedMedals(std::string_view before, std::string_view after,
                                      const std::vector<AchievementLine>& lines) {
    const std::vector<float> was = countersOf(before), now = countersOf(after);
    std::vector<std::string> medals;
    for (size_t i = 0; i < lines.size(); ++i) {
        const float reached = counterAt(now, i);
        // Counters and lines are paired by index, and an equal or lower counter earns nothing.
        if (reached <= counterAt(was, i)) continue;
        // The shown progress stops at the target: a counter raised from 4 to 7 with a target of 5
        // reads "(5/5)".
        medals.push_back(lines[i].heading + " (" +
                         common::formatNumber(std::min(reached, lines[i].target)) + "/" +
                         common::formatNumber(lines[i].target) + ")");
    }
    return medals;
}

std::string medalsLine(const std::vector<std::string>& medals) {
    if (medals.empty()) return "No medals this match";
    std::string line = "Medals: ";
    for (size_t i = 0; i < medals.size(); ++i) line += (i ? ", " : "") + medals[i];
    return line;
}

RematchPhase rematchPhase(const RematchSeen& seen, bool possible, bool timeUp) {
    // The opponent left during the match: the window only counts down to the level screen.
    if (!possible) return timeUp ? RematchPhase::closed : RematchPhase::open;
    // Tested before the agreement, so an opponent who leaves after both have asked still closes
    // the window.
    if (seen.ownConnectionLost || seen.otherLeft || seen.otherDeclined) return RematchPhase::closed;
    // Tested before the clock, so an agreement holds even when the time is up in the same call.
    if (seen.ownAsked && seen.otherAsked) return RematchPhase::agreed;
    return timeUp ? RematchPhase::closed : RematchPhase::open;
}

std::string rematchLine(const RematchSeen& seen, bool possible, int secondsLeft,
                        std::string_view opponent) {
    // A countdown that has run below zero shows as "0s".
    const std::string left = " " + std::to_string(std::max(0, secondsLeft)) + "s";
    const std::string name =
        opponent.empty() ? std::string("your opponent") : std::string(opponent);
    if (!possible) return "Back to levels in" + left;
    if (seen.ownAsked && seen.otherAsked) return "Rematch! Dealing the cards\u2026";
    if (seen.ownAsked) return "Waiting for " + name + "\u2026" + left;
    if (seen.otherAsked) return name + " wants a rematch!" + left;
    return "Rematch?" + left;
}

std::string rematchClosedReason(const RematchSeen& seen) {
    // Without its own connection this phone cannot know where the opponent is.
    if (seen.ownConnectionLost) return "Connection lost";
    // A decline outranks a departure: an opponent who declined and then left gives "No rematch".
    return seen.otherLeft && !seen.otherDeclined ? "Opponent left" : "No rematch";
}

}  // namespace card::kuzo::quelmar

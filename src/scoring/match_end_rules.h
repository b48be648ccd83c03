// The match's end screen as plain functions: its title, the points of both sides, the
// medals the match earned, and the rematch window's state and lines. The winner popup
// applies them to its labels and buttons.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace card::kuzo::quelmar {

// One achievement as the screens show it: its heading and the counter's target.
struct AchievementLine {
    std::string heading;
    float target;
};

// "You won" / "You lost".
std::string matchTitle(bool won);

// The points each side ends with, as the screen shows them: the local points held to 0..202,
// the opponent's the rest of the 202.
struct EndPoints {
    float own, opponent;
};
EndPoints endPoints(float localPoints);
// "202 points".
std::string pointsLine(float points);

// The achievements whose counters the match raised, as heading + " (n/target)", in the
// order of `lines`; "before" and "after" are the stored achievement texts. Entries that
// are not numbers count as 0.
std::vector<std::string> earnedMedals(std::string_view before, std::string_view after,
                                      const std::vector<AchievementLine>& lines);
// The medals in one line, or the line that says there were none.
std::string medalsLine(const std::vector<std::string>& medals);

// What each phone knows of the rematch during the end screen's window.
struct RematchSeen {
    bool ownAsked = false;
    bool otherAsked = false;
    bool otherDeclined = false;      // the other pressed "Back to levels"
    bool otherLeft = false;          // fewer than two in the room
    bool ownConnectionLost = false;  // this phone is out of the room service itself
};

enum class RematchPhase {
    open,    // either may still ask
    agreed,  // both asked: the new match is being dealt
    closed,  // no rematch: back to the level screen
};

// `possible` is false when the match ended because the opponent left: the window then only
// counts down. `timeUp` when the window's seconds are over. Once both have asked, only the
// opponent leaving or this phone's own connection going closes it.
RematchPhase rematchPhase(const RematchSeen& seen, bool possible, bool timeUp);

// The window's line while it is open, with the seconds left: "Rematch? 12s",
// "Waiting for Bo... 12s", "Bo wants a rematch! 12s", or, with no rematch possible,
// "Back to levels in 12s".
std::string rematchLine(const RematchSeen& seen, bool possible, int secondsLeft,
                        std::string_view opponent);
// Why the window closed: "Connection lost", "Opponent left" or "No rematch".
std::string rematchClosedReason(const RematchSeen& seen);

}  // namespace card::kuzo::quelmar

// A match against the computer, when the program offers one: an engine service the match
// screen may call while this phone waits alone in its room, and the level screen from its
// control. Absent (a bare test engine), nothing is offered.
#pragma once

#include <functional>

namespace card::kuzo::quelmar {

struct ComputerOffer {
    // Leaves the room this phone is in (or looks for) and starts a match against the
    // computer at once.
    std::function<void()> playComputer;
};

// The room a match against the computer is played in: "Play again" after such a match
// starts another one against the computer instead of a search for a person.
inline constexpr const char* computerRoomName = "local-table";

}  // namespace card::kuzo::quelmar

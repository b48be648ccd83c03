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

}  // namespace card::kuzo::quelmar

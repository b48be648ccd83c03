// Whose turn it is and how long it has left, in words: "Your turn · 23 s". In the last
// seconds of a turn the line turns to the warning colour. A card that a time-out dropped
// is named for a moment instead ("Time's up: Q dropped"). One on the table's cue line and
// one in the letter chooser, which pauses nothing.
#pragma once

#include <string>

#include "platform/controller.h"
#include "platform/math.h"

namespace card::kuzo::quelmar {

// The line for a turn: who holds it and the whole seconds left (rounded up); warning in
// the last `warningSeconds`.
struct TurnCueLine {
    std::string text;
    bool warning = false;
};
inline constexpr float warningSeconds = 5;
TurnCueLine turnCueLine(bool localTurn, float secondsLeft);

class TurnCue : public engine::Controller {
  public:
    engine::Handle table;  // carries mainGame; provided by the layout
    engine::Color ownColor{0.98f, 0.86f, 0.42f, 1};
    engine::Color otherColor{0.85f, 0.93f, 0.88f, 1};
    engine::Color warningColor{1, 0.25f, 0.2f, 1};

    void update() override;
};

}  // namespace card::kuzo::quelmar

/*
 * Writes the table's turn state into this object's text label each frame: a time-out notice wins
 * over the countdown, and negative time left blanks the text.
 */
#include "table/turn_cue.h"

#include <cmath>

#include "platform/components.h"
#include "table/main_game.h"

namespace card::kuzo::quelmar {

TurnCueLine turnCueLine(bool localTurn, float secondsLeft) {
    // Rounded up, so 4.2 shows as 5 and 0 appears only once the time is used up.
    const int whole = static_cast<int>(std::ceil(std::max(0.0f, secondsLeft)));
    // The warning tests the unrounded time: 5.3 shows 6 without it, 5.0 shows 5 with it.
    return {std::string(localTurn ? "Your turn" : "Opponent's turn") + " \u00b7 " +
                std::to_string(whole) + " s",
            secondsLeft <= warningSeconds};
}

void TurnCue::update() {
    auto* label = object().get<engine::TextLabel>();
    const mainGame* game = table ? table->get<mainGame>() : nullptr;
    if (!label || !game) return;
    if (std::string notice = game->timeOutNotice(); !notice.empty()) {
        label->text = notice;
        label->color = warningColor;
        return;
    }
    const float left = game->turnSecondsLeft();
    if (left < 0) {
        label->text.clear();
        return;
    }
    const bool local = game->isLocalTurn();
    TurnCueLine line = turnCueLine(local, left);
    label->text = line.text;
    label->color = line.warning ? warningColor : local ? ownColor : otherColor;
}

}  // namespace card::kuzo::quelmar

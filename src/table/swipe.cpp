#include "table/swipe.h"

#include <cmath>

#include "platform/engine.h"
#include "platform/input.h"
#include "platform/tween.h"
#include "table/main_game.h"

namespace card::kuzo::quelmar {

bool Swipe::isUpwardSwipe(engine::Vec2 movement) {
    float length = std::hypot(movement.x, movement.y);
    if (length < minimumSwipe) return false;
    return movement.y / length > 0.5f;
}

void Swipe::update() {
    const engine::Input& input = engine().input();
    const bool held = input.primaryHeld();
    const engine::Vec2 pointer = input.pointerWorld();
    if (held && !wasHeld_) {
        objectPos = object().localPosition();
        firstPressPos = pointer;
    } else if (!held && wasHeld_) {
        currentSwipe = {pointer.x - firstPressPos.x, pointer.y - firstPressPos.y};
        mainGame* table = prnt ? prnt->get<mainGame>() : nullptr;
        if (isUpwardSwipe(currentSwipe) && table)
            table->dropBySwipe();
        else
            tweens().moveLocal(object(), objectPos, 0.3f).snapping();
    }
    wasHeld_ = held;
}

}  // namespace card::kuzo::quelmar

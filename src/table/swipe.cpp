/*
 * Turns the press and release of the primary button into either a drop through the table or a
 * glide of this object back to where it stood at the press. The press frame records the position,
 * the pointer and whether a hand card was hit, and the release frame judges the movement from
 * them.
 */
#include "table/swipe.h"

#include <cmath>

#include "platform/engine.h"
#include "platform/input.h"
#include "platform/scene.h"
#include "platform/tween.h"
#include "table/main_game.h"

namespace card::kuzo::quelmar {

bool Swipe::isUpwardSwipe(engine::Vec2 movement) {
    float length = std::hypot(movement.x, movement.y);
    // Also keeps a zero length out of the division below.
    if (length < minimumSwipe) return false;
    // A movement of (6, 8) has length 10 and ratio 0.8, so it counts.
    return movement.y / length > 0.5f;
}

bool Swipe::startsOnHandCard(const mainGame& table, engine::Vec2 pointer) const {
    const engine::GameObject* cards = table.playerCardCont.get();
    for (const engine::GameObject* o = engine::hitTest(scene().root(), pointer); o; o = o->parent())
        if (o->parent() == cards) return true;
    return false;
}

void Swipe::update() {
    const engine::Input& input = engine().input();
    const bool held = input.primaryHeld();
    const engine::Vec2 pointer = input.pointerWorld();
    mainGame* table = prnt ? prnt->get<mainGame>() : nullptr;
    if (held && !wasHeld_) {
        objectPos = object().localPosition();
        firstPressPos = pointer;
        pressedOnHandCard_ = table && startsOnHandCard(*table, pointer);
    } else if (!held && wasHeld_ && pressedOnHandCard_) {
        // A movement that began on a hand card is that card's own: its flick drops it.
    } else if (!held && wasHeld_) {
        currentSwipe = {pointer.x - firstPressPos.x, pointer.y - firstPressPos.y};
        if (isUpwardSwipe(currentSwipe) && table)
            table->dropBySwipe();
        else
            tweens().moveLocal(object(), objectPos, 0.3f).snapping();
    }
    // Set last, since both edges above compare against the previous frame.
    wasHeld_ = held;
}

}  // namespace card::kuzo::quelmar

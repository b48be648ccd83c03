// The swipe detector of the hand: an upward release anywhere on the screen drops the one
// selected card (or, with any other selection, lowers the hand). A movement that starts
// on a hand card belongs to that card (a drag or its own flick) and is left alone here. It watches
// the primary pointer button every frame rather than the events of its own object.
#pragma once

#include "platform/controller.h"
#include "platform/math.h"

namespace card::kuzo::quelmar {

class mainGame;

class Swipe : public engine::Controller {
  public:
    engine::Vec2 firstPressPos{};
    engine::Vec2 currentSwipe{};
    engine::Handle prnt;  // carries the table; provided by the layout
    engine::Vec3 objectPos{};

    void update() override;

    // Movement shorter than this (layout units) is a tap, not a swipe.
    static constexpr float minimumSwipe = 8;
    // An upward swipe: the normalised movement's vertical part exceeds this (30 degrees).
    static bool isUpwardSwipe(engine::Vec2 movement);

  private:
    bool startsOnHandCard(const mainGame& table, engine::Vec2 pointer) const;

    bool wasHeld_ = false;
    bool pressedOnHandCard_ = false;
};

}  // namespace card::kuzo::quelmar

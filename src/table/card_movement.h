// The input handler of one card object (every card is a copy of the template, and so is
// its handler): a tap selects or deselects a hand card, or takes from the discard pile; a
// sideways drag moves a hand card to another hand position. Its child controls are the
// drop control "dropBtn", the letter change control "changeBtn" and the special marker
// "specialMask".
#pragma once

#include "platform/controller.h"
#include "platform/math.h"

namespace card::kuzo::quelmar {

class mainGame;

class cardMovement : public engine::CloneableController<cardMovement> {
  public:
    engine::Handle prnt;            // carries the table; provided by the layout
    engine::Handle dropBtn;         // child "dropBtn", found when the card is shown
    engine::Handle changeBtn;       // child "changeBtn"
    engine::Handle specialOverlay;  // child "specialMask"
    bool selected = false;
    engine::Vec3 offset{};
    bool dragged = false;
    float startPosition = 0;

    void onShow() override;
    bool onPointerDown(const engine::PointerEvent& e) override;
    bool onPointerUp(const engine::PointerEvent& e) override;
    bool onBeginDrag(const engine::PointerEvent& e) override;
    bool onDrag(const engine::PointerEvent& e) override;

    void selectCard();
    void startDrag(engine::Vec2 pointerScreen);
    void OnDrag(engine::Vec2 pointerScreen);
    void finishDrag();
    void deSelectCard() { selected = false; }
    void showSpecialOverlay();
    void hideChangeBtn();
    bool overlayShown() const;

  private:
    // The table of the scene; a card never exists without one.
    mainGame& table() const;
    // The world point of the pointer's horizontal position at the bottom edge.
    engine::Vec3 bottomEdgePoint(engine::Vec2 pointerScreen) const;
    bool releasedOnOwnControl(engine::Vec2 world) const;
    // An upward flick that began on this hand card drops it, as a swipe drops a selection.
    bool flickDrops(engine::Vec2 releaseWorld) const;

    engine::Vec2 pressWorld_{};
};

}  // namespace card::kuzo::quelmar

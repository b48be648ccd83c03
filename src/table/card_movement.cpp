/*
 * Turns pointer events on one card into changes of the table's shared selection, hand order and
 * piles. A press stores its position, drag events move the card and set `dragged`, and the release
 * decides between a flick, a click on a child control, the end of a drag and a tap. The selection
 * is kept twice, in this card's `selected` flag and in the table's list and count, so code that
 * changes one must change the other.
 */
#include "table/card_movement.h"

#include <cassert>
#include <cmath>

#include "platform/components.h"
#include "platform/engine.h"
#include "platform/input.h"
#include "platform/scene.h"
#include "platform/tween.h"
#include "table/main_game.h"
#include "table/swipe.h"

namespace card::kuzo::quelmar {
namespace {

// OnDrag compares this with the distance from the card to the pointer's point on the bottom edge,
// not with how far the pointer has travelled.
constexpr float dragStillDistance = 5;  // world units

bool startsWith(const std::string& name, const char* prefix) {
    return name.rfind(prefix, 0) == 0;
}

// Tolerates an empty handle, so a card without one of the child controls still works.
void setShown(const engine::Handle& h, bool on) {
    if (h) h->setActive(on);
}

}  // namespace

// Each input path goes through here, so `prnt` must be set before the card receives input.
mainGame& cardMovement::table() const {
    mainGame* t = prnt ? prnt->get<mainGame>() : nullptr;
    assert(t && "a card whose prnt carries no table");
    return *t;
}

void cardMovement::onShow() {
    // A copy of the template finds its own children and binds its controls to itself.
    dropBtn = object().find("dropBtn");
    changeBtn = object().find("changeBtn");
    specialOverlay = object().find("specialMask");
    if (auto* b = dropBtn ? dropBtn->get<engine::Button>() : nullptr) {
        b->onClick = [this] { table().dropCard(object()); };
    }
    if (auto* b = changeBtn ? changeBtn->get<engine::Button>() : nullptr) {
        b->onClick = [this] {
            hideChangeBtn();
            // The card is handed to the table before the chooser opens, so the table already knows
            // which card the choice concerns.
            table().setSpecialCard(object());
            if (auto* chooser = scene().findDeep("selectLetter")) chooser->setActive(true);
        };
    }
}

bool cardMovement::releasedOnOwnControl(engine::Vec2 world) const {
    // Climbs from the object that was hit towards the card. A hit on a label inside "dropBtn"
    // reaches "dropBtn", a direct child with a button, and counts; a hit outside the card climbs
    // to the root and does not.
    engine::GameObject* hit = engine::hitTest(scene().root(), world);
    for (engine::GameObject* o = hit; o && o != &object(); o = o->parent())
        if (o->parent() == &object() && o->get<engine::Button>()) return true;
    return false;
}

bool cardMovement::onPointerDown(const engine::PointerEvent& e) {
    pressWorld_ = e.worldPosition;
    return true;
}

bool cardMovement::flickDrops(engine::Vec2 releaseWorld) const {
    const engine::Vec2 movement{releaseWorld.x - pressWorld_.x, releaseWorld.y - pressWorld_.y};
    // The name alone is not enough: the card must also still lie in the player's hand container.
    return Swipe::isUpwardSwipe(movement) && handPositionOf(object().name()) &&
           object().parent() == table().playerCardCont.get() && table().canDrop();
}

bool cardMovement::onPointerUp(const engine::PointerEvent& e) {
    // Tested first because a flick can also have moved the card as a drag. Clearing `dragged` here
    // keeps the next release from being taken for the end of that drag.
    if (flickDrops(e.worldPosition)) {
        dragged = false;
        table().dropCard(object());
        return true;
    }
    // A release on the card's own control is that control's click, not a tap on the card.
    if (!dragged && releasedOnOwnControl(e.worldPosition)) return true;
    selectCard();
    return true;
}

bool cardMovement::onBeginDrag(const engine::PointerEvent& e) {
    startDrag(e.screenPosition);
    return true;
}

bool cardMovement::onDrag(const engine::PointerEvent& e) {
    OnDrag(e.screenPosition);
    return true;
}

// Handles a release in this order: the end of a drag, a tap on a selected hand card, a tap on an
// unselected one, a tap on the discard pile. Other cards do nothing.
void cardMovement::selectCard() {
    mainGame* t = &table();
    engine::GameObject& card = object();
    auto& tw = tweens();
    if (dragged) {
        dragged = false;
        t->specialSelected = false;
        finishDrag();
        return;
    }
    const bool handCard = startsWith(card.name(), "player");
    if (selected && handCard) {
        setShown(dropBtn, false);
        // The count is held at zero or above.
        t->totalCardSelected = std::max(0.0f, t->totalCardSelected - 1);
        tw.moveLocalY(card, restingY, 0.2f).snapping();
        std::erase(t->selectedCard, engine::Handle(&card));
        if (mainGame::countsAsSpecial(card)) t->specialSelected = false;
        // Runs after the count and the list have lost this card, so the check sees the new
        // selection.
        t->checkLife();
        setShown(changeBtn, false);
        selected = false;
        t->checkGroup();
        return;
    }
    if (handCard) {
        // The two limits fit together: with nine cards or fewer a tap on the discard pile may take
        // one, and from ten on a selected card offers its drop control instead.
        if (t->playerCardNum > 9) setShown(dropBtn, true);
        if (mainGame::countsAsSpecial(card)) {
            setShown(changeBtn, true);
            t->specialSelected = true;
        }
        t->totalCardSelected += 1;
        t->selectedCard.emplace_back(&card);
        tw.moveLocalY(card, selectedY, 0.2f).snapping();
        t->checkLife();
        t->checkGroup();
        selected = true;
        return;
    }
    if (startsWith(card.name(), "discard") && t->playerCardNum <= 9) t->pullDiscard();
}

engine::Vec3 cardMovement::bottomEdgePoint(engine::Vec2 pointerScreen) const {
    const engine::Camera& camera = engine().input().camera;
    engine::Vec2 w =
        camera.screenToWorld({pointerScreen.x, static_cast<float>(camera.windowHeight())});
    return {w.x, w.y, 0};
}

void cardMovement::startDrag(engine::Vec2 pointerScreen) {
    // Keeps the card's place relative to the pointer. A card at x 40 gripped at x 30 stores 10, so
    // a pointer at x 55 later puts it at 65. The y parts cancel out, which keeps the drag
    // sideways.
    offset = object().worldPosition() - bottomEdgePoint(pointerScreen);
}

void cardMovement::OnDrag(engine::Vec2 pointerScreen) {
    mainGame* t = &table();
    engine::GameObject& card = object();
    // Only hand cards are reordered; a drag on a pile or opponent card moves nothing.
    auto position = handPositionOf(card.name());
    if (!position || card.parent() != t->playerCardCont.get()) return;
    // Read again from the name on each drag event, so it follows a card that has been renamed
    // since.
    startPosition = static_cast<float>(*position);
    t->breakGroup(card);
    engine::Vec3 w = bottomEdgePoint(pointerScreen);
    engine::Vec3 d = card.worldPosition() - w;
    // Returning here leaves `dragged` unset if the card has not moved yet, so the release still
    // counts as a tap.
    if (std::hypot(d.x, d.y) < dragStillDistance) return;
    card.setWorldPosition(w + offset);
    t->setDragPosition(card, startPosition);
    dragged = true;
}

// Ends the drag by emptying the whole selection, not just this card's part of it. The count, list
// and flags are reset before the table deselects and rearranges, so arrangeCard starts from a
// cleared selection.
void cardMovement::finishDrag() {
    mainGame* t = &table();
    t->totalCardSelected = 0;
    tweens().moveLocalY(object(), restingY, 0.2f).snapping();
    t->selectedCard.clear();
    selected = false;
    dragged = false;
    t->deselectAfterDrag();
    t->arrangeCard();
}

void cardMovement::showSpecialOverlay() {
    setShown(specialOverlay, true);
}

void cardMovement::hideChangeBtn() {
    setShown(changeBtn, false);
}

// A card without the marker child counts as not shown.
bool cardMovement::overlayShown() const {
    return specialOverlay && specialOverlay->activeSelf();
}

}  // namespace card::kuzo::quelmar

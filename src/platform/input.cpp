/*
 * Turns queued window events into calls on controllers and clicks on buttons. dispatch() drains
 * the queue in order; a press hit-tests the tree and keeps the object in pressed_, and later moves
 * and the release go to that object, not to whatever then lies under the pointer. Handlers are
 * found by climbing from the object through its parents until one returns true. Positions reach
 * them in layout units, converted by the camera.
 */
#include "platform/input.h"

#include <algorithm>
#include <cmath>

#include "platform/components.h"

namespace engine {

// The smaller ratio fits the whole layout, and the space left over is split into equal borders: a
// 1920x1200 window gives scale 1.5 and offsets 0 and 60. Sizes below 1 are raised to 1 to keep the
// scale above zero, as screenToWorld() divides by it.
void Camera::setWindowSize(int width, int height) {
    width_ = std::max(1, width);
    height_ = std::max(1, height);
    scale_ = std::min(width_ / layoutWidth, height_ / layoutHeight);
    offsetX_ = (width_ - layoutWidth * scale_) / 2;
    offsetY_ = (height_ - layoutHeight * scale_) / 2;
}

Vec2 Camera::screenToWorld(Vec2 s) const {
    return {(s.x - offsetX_) / scale_ - layoutWidth / 2,
            layoutHeight / 2 - (s.y - offsetY_) / scale_};
}

Vec2 Camera::worldToScreen(Vec2 w) const {
    return {(w.x + layoutWidth / 2) * scale_ + offsetX_,
            (layoutHeight / 2 - w.y) * scale_ + offsetY_};
}

namespace {

bool takesPointer(const GameObject& o) {
    if (!o.blocksPointer()) return false;
    for (auto& c : o.components()) {
        Component* p = c.get();
        if (auto* img = dynamic_cast<Image*>(p)) {
            if (img->raycastTarget) return true;
        } else if (auto* label = dynamic_cast<TextLabel*>(p)) {
            if (label->raycastTarget) return true;
        } else if (auto* panel = dynamic_cast<Panel*>(p)) {
            if (panel->raycastTarget) return true;
        } else if (dynamic_cast<Button*>(p) || dynamic_cast<Controller*>(p)) {
            return true;
        }
    }
    return false;
}

// Depth-first in drawing order; the last hit drawn is the topmost.
void hitVisit(GameObject& o, Vec2 world, GameObject*& best) {
    if (!o.activeSelf() || o.destroyed()) return;
    if (takesPointer(o) && o.containsWorldPoint(world)) best = &o;
    // Children are visited even when the point misses the parent, so a child that sticks out of
    // its parent can still be hit.
    for (auto& c : o.children()) hitVisit(*c, world, best);
}

template <typename Fn>
bool deliver(GameObject* start, Fn&& fn) {
    for (GameObject* o = start; o; o = o->parent()) {
        for (auto& c : o->components()) {
            auto* ctrl = dynamic_cast<Controller*>(c.get());
            if (ctrl && ctrl->shown() && fn(*ctrl)) return true;
        }
    }
    return false;
}

Button* buttonOf(GameObject* o) {
    for (; o; o = o->parent())
        if (auto* b = o->get<Button>()) return b;
    return nullptr;
}

}  // namespace

GameObject* hitTest(GameObject& root, Vec2 world) {
    GameObject* best = nullptr;
    hitVisit(root, world, best);
    return best;
}

PointerEvent Input::makeEvent(Vec2 screen) const {
    PointerEvent e;
    e.screenPosition = screen;
    e.worldPosition = camera.screenToWorld(screen);
    return e;
}

void Input::dispatch(GameObject& root) {
    backPressed_ = false;
    confirmPressed_ = false;
    while (!pending_.empty()) {
        // Copied and popped before handling, so that a handler may queue events or call reset(),
        // which clears the queue.
        RawInput ev = pending_.front();
        pending_.pop_front();
        switch (ev.kind) {
            case RawInput::Kind::pointerDown:
                press(root, ev.screen);
                break;
            case RawInput::Kind::pointerMove:
                move(ev.screen);
                break;
            case RawInput::Kind::pointerUp:
                release(root, ev.screen);
                break;
            case RawInput::Kind::back:
                backPressed_ = true;
                break;
            case RawInput::Kind::confirm:
                confirmPressed_ = true;
                break;
        }
    }
}

void Input::reset() {
    pressed_ = Handle();
    dragging_ = false;
    held_ = false;
    pending_.clear();
}

void Input::press(GameObject& root, Vec2 screen) {
    pointer_ = pressScreen_ = screen;
    held_ = true;
    dragging_ = false;
    PointerEvent e = makeEvent(screen);
    GameObject* hit = hitTest(root, e.worldPosition);
    pressed_ = Handle(hit);
    deliver(hit, [&](Controller& c) { return c.onPointerDown(e); });
}

void Input::move(Vec2 screen) {
    pointer_ = screen;
    GameObject* target = pressed_.get();
    if (!held_ || !target) return;
    PointerEvent e = makeEvent(screen);
    if (!dragging_) {
        float dx = screen.x - pressScreen_.x, dy = screen.y - pressScreen_.y;
        // With a threshold of 8, a move by (5, 5) is about 7.1 pixels and starts no drag.
        if (std::hypot(dx, dy) < dragThreshold) return;
        dragging_ = true;
        // The first delta counts from the press point, so the way covered before the threshold is
        // not lost.
        lastDragWorld_ = camera.screenToWorld(pressScreen_);
        deliver(target, [&](Controller& c) { return c.onBeginDrag(e); });
    }
    e.worldDelta = {e.worldPosition.x - lastDragWorld_.x, e.worldPosition.y - lastDragWorld_.y};
    lastDragWorld_ = e.worldPosition;
    if (GameObject* t = pressed_.get()) deliver(t, [&](Controller& c) { return c.onDrag(e); });
}

void Input::release(GameObject& root, Vec2 screen) {
    // A release at a new position is treated as a move first, so a long jump from press to release
    // without a move event between them ends as a drag, not a click.
    if (screen.x != pointer_.x || screen.y != pointer_.y) move(screen);
    pointer_ = screen;
    held_ = false;
    PointerEvent e = makeEvent(screen);
    GameObject* target = pressed_.get();
    bool wasDragging = dragging_;
    dragging_ = false;
    pressed_ = Handle();
    if (!target) return;
    if (wasDragging) deliver(target, [&](Controller& c) { return c.onEndDrag(e); });
    // destroy() frees only at the end of the frame, so target can still be read after a handler
    // destroyed it.
    if (!target->destroyed()) deliver(target, [&](Controller& c) { return c.onPointerUp(e); });
    if (wasDragging || target->destroyed()) return;
    // A click: released over the same button it was pressed on.
    Button* pressedButton = buttonOf(target);
    // Without this check, two missing buttons would compare equal below.
    if (!pressedButton) return;
    if (buttonOf(hitTest(root, e.worldPosition)) == pressedButton && target->activeInHierarchy())
        pressedButton->click();
}

}  // namespace engine

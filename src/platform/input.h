// Pointer and key input. The window (or a test) queues raw events; the engine applies
// them at the start of a frame and routes pointer events to the topmost object under the
// pointer that takes them:
//   press     -> onPointerDown on the hit object (or its nearest parent that takes it)
//   move      -> once moved past a small threshold while pressed, onBeginDrag then onDrag
//                on the pressed object's handler
//   release   -> onEndDrag (when dragging), onPointerUp on the pressed object's handler,
//                and a Button click when released over the pressed button without a drag
#pragma once

#include <deque>
#include <vector>

#include "platform/controller.h"
#include "platform/game_object.h"
#include "platform/math.h"

namespace engine {

// Maps window pixels to layout units: the layout (1280x720, origin at its centre, y up)
// is scaled to fit the window and centred (letterboxed).
class Camera {
  public:
    static constexpr float layoutWidth = 1280, layoutHeight = 720;
    void setWindowSize(int width, int height);
    Vec2 screenToWorld(Vec2 screen) const;
    Vec2 worldToScreen(Vec2 world) const;
    float pixelsPerUnit() const { return scale_; }
    int windowWidth() const { return width_; }
    int windowHeight() const { return height_; }

  private:
    int width_ = 1280, height_ = 720;
    float scale_ = 1, offsetX_ = 0, offsetY_ = 0;
};

struct RawInput {
    enum class Kind { pointerDown, pointerMove, pointerUp, back, confirm };
    Kind kind;
    Vec2 screen;  // window pixels
};

class Input {
  public:
    // Queued now, applied at the start of the next frame.
    void queue(RawInput event) { pending_.push_back(event); }
    void pointerDown(Vec2 screen) { queue({RawInput::Kind::pointerDown, screen}); }
    void pointerMove(Vec2 screen) { queue({RawInput::Kind::pointerMove, screen}); }
    void pointerUp(Vec2 screen) { queue({RawInput::Kind::pointerUp, screen}); }
    void backKey() { queue({RawInput::Kind::back, {}}); }
    // Enter: the answer "yes" of whatever asks.
    void confirmKey() { queue({RawInput::Kind::confirm, {}}); }
    // The same in layout units, for tests that think in the layout.
    void pointerDownAt(Vec2 world) { pointerDown(camera.worldToScreen(world)); }
    void pointerMoveTo(Vec2 world) { pointerMove(camera.worldToScreen(world)); }
    void pointerUpAt(Vec2 world) { pointerUp(camera.worldToScreen(world)); }

    // State as of this frame.
    Vec2 pointerScreen() const { return pointer_; }
    Vec2 pointerWorld() const { return camera.screenToWorld(pointer_); }
    bool primaryHeld() const { return held_; }
    bool backPressed() const { return backPressed_; }
    bool confirmPressed() const { return confirmPressed_; }
    bool dragging() const { return dragging_; }

    // Applies the queued events to `root` (the current scene's tree).
    void dispatch(GameObject& root);
    // Forgets the press target (the scene it belonged to is going).
    void reset();

    Camera camera;
    float dragThreshold = 8;  // window pixels

  private:
    PointerEvent makeEvent(Vec2 screen) const;
    void press(GameObject& root, Vec2 screen);
    void move(Vec2 screen);
    void release(GameObject& root, Vec2 screen);

    std::deque<RawInput> pending_;
    Vec2 pointer_{};
    Vec2 pressScreen_{};
    Vec2 lastDragWorld_{};
    bool held_ = false;
    bool dragging_ = false;
    bool backPressed_ = false;
    bool confirmPressed_ = false;
    Handle pressed_;
};

// The topmost active object under the world point that takes pointer events, or nullptr.
GameObject* hitTest(GameObject& root, Vec2 world);

}  // namespace engine

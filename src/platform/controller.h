// The base of every screen and table controller.
//
// Lifecycle, for a controller on an object of the current scene:
//   onShow()  when its object becomes active in the hierarchy (also right when it is
//             added to, or its scene opens with, an active object); parents before children.
//   start()   once, at the beginning of the first frame in which its object is active,
//             before its first update().
//   update()  every frame while its object is active, in the order controllers were added.
//   onHide()  when its object stops being active in the hierarchy, is destroyed, or its
//             scene unloads; its tasks have already ended by then.
// Pointer handlers return true when they took the event; otherwise it goes on to the
// parent object's controllers.
#pragma once

#include <memory>

#include "platform/game_object.h"
#include "platform/math.h"
#include "platform/task.h"

namespace engine {

class Engine;
class Scene;
class TweenManager;

struct PointerEvent {
    Vec2 screenPosition;  // window pixels, origin top left
    Vec2 worldPosition;   // layout units, origin at the centre, y up
    Vec2 worldDelta;      // movement since the last drag event, in layout units
};

class Controller : public Component {
  public:
    virtual void start() {}
    virtual void onShow() {}
    virtual void onHide() {}
    virtual void update() {}

    virtual bool onPointerDown(const PointerEvent&) { return false; }
    virtual bool onPointerUp(const PointerEvent&) { return false; }
    virtual bool onBeginDrag(const PointerEvent&) { return false; }
    virtual bool onDrag(const PointerEvent&) { return false; }
    virtual bool onEndDrag(const PointerEvent&) { return false; }

    // Controllers that live on templates override this to be copied with them; the
    // default copy of an object leaves the controller out.
    std::unique_ptr<Component> clone() const override { return nullptr; }

    // Starts a timed sequence owned by this controller.
    void startTask(Task task);
    // Ends this controller's timed sequences without resuming them.
    void stopTasks();

    Scene& scene() const;
    Engine& engine() const;
    TweenManager& tweens() const;
    bool started() const { return started_; }
    bool shown() const { return shown_; }

  private:
    friend class Scene;
    bool started_ = false;
    bool shown_ = false;
    bool removed_ = false;
};

// Implements clone() by copy for controllers that travel with templates.
template <typename Derived>
class CloneableController : public Controller {
  public:
    std::unique_ptr<Component> clone() const override {
        auto copy = std::make_unique<Derived>(static_cast<const Derived&>(*this));
        return copy;
    }
};

}  // namespace engine

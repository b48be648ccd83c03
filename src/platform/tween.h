// Tweens: small steppers that animate one property of one object over time.
//
//   tweens.moveLocal(card, {0, -125, 0}, 0.3f).delay(0.2f).ease(Ease::outBack);
//   tweens.fill(timer, 0.0f, 30.0f).ease(Ease::linear).id("playerTimer").onComplete(fn);
//   tweens.stop("playerTimer");   // stops where it is; its completion never runs
//
// The delay counts from creation. The start value is read when the delay has passed, so
// a tween animates from wherever the object is at that moment. Starting a tween never
// stops another one on the same object. A tween whose object is gone ends silently.
// The returned reference is for configuring the tween right away; do not keep it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/easing.h"
#include "platform/game_object.h"
#include "platform/math.h"

namespace engine {

enum class TweenProperty { position, positionX, positionY, scale, scaleX, rotation, tint, fill };
enum class LoopType { restart, yoyo };

class Tween {
  public:
    Tween& delay(float seconds) {
        delay_ = seconds;
        return *this;
    }
    Tween& ease(Ease e) {
        ease_ = e;
        return *this;
    }
    // loops < 0 repeats forever.
    Tween& loops(int count, LoopType type = LoopType::restart) {
        loops_ = count;
        loopType_ = type;
        return *this;
    }
    // Rounds animated positions to whole units while moving.
    Tween& snapping(bool on = true) {
        snapping_ = on;
        return *this;
    }
    Tween& onComplete(std::function<void()> action) {
        onComplete_ = std::move(action);
        return *this;
    }
    Tween& id(std::string name) {
        id_ = std::move(name);
        return *this;
    }
    // Uses real time instead of game time (ignores the time scale).
    Tween& realtime(bool on = true) {
        realtime_ = on;
        return *this;
    }

    const std::string& id() const { return id_; }
    GameObject* target() const { return target_.get(); }
    TweenProperty property() const { return property_; }
    bool finished() const { return finished_; }

  private:
    friend class TweenManager;
    Tween(Handle target, TweenProperty property, Vec3 to, Color toColor, float duration);
    // Advances by dt; returns true when the tween has just completed all loops.
    bool step(float dt);
    void captureStart(GameObject& o);
    void apply(GameObject& o, float eased);
    void moveAxis(GameObject& o, float Vec3::*axis, float eased);

    Handle target_;
    TweenProperty property_;
    Vec3 from_{}, to_{};
    Color fromColor_{}, toColor_{};
    float duration_;
    float delay_ = 0;
    float elapsed_ = 0;
    int loops_ = 1;
    int loopsDone_ = 0;
    LoopType loopType_ = LoopType::restart;
    Ease ease_ = defaultEase;
    bool snapping_ = false;
    bool realtime_ = false;
    bool started_ = false;
    bool finished_ = false;
    std::string id_;
    std::function<void()> onComplete_;
};

class TweenManager {
  public:
    Tween& moveLocal(GameObject& o, Vec3 to, float duration);
    Tween& moveLocalX(GameObject& o, float x, float duration);
    Tween& moveLocalY(GameObject& o, float y, float duration);
    Tween& scale(GameObject& o, Vec3 to, float duration);
    Tween& scaleX(GameObject& o, float x, float duration);
    Tween& rotate(GameObject& o, float degrees, float duration);
    // Tint and fill act on the object's Image.
    Tween& tint(GameObject& o, Color to, float duration);
    Tween& fill(GameObject& o, float to, float duration);

    // Advances every tween; completion actions run here, after the value is final.
    void tick(float gameDelta, float realDelta);
    // Stops every running tween with this id where it is, without completion actions.
    // Returns how many were stopped.
    int stop(std::string_view id);
    // Stops every tween on this object (used when it is destroyed).
    int stopAllOn(const GameObject& o);
    void clear();
    size_t count() const;
    bool isRunning(std::string_view id) const;

  private:
    Tween& add(GameObject& o, TweenProperty p, Vec3 to, Color toColor, float duration);
    std::vector<std::unique_ptr<Tween>> tweens_;
};

}  // namespace engine

/*
 * Animates object properties by blending from a start value to a target as time passes. The
 * manager's creation calls go through add, which stores a Tween, and tick then steps the stored
 * ones. A step waits out the delay, reads the start value once, turns elapsed time into eased
 * progress and has apply write the result. Finishing or stopping sets finished_, and tick erases
 * the flagged tweens at its end.
 */
#include "platform/tween.h"

#include <algorithm>
#include <cmath>

#include "platform/components.h"

namespace engine {

// A negative duration becomes 0, which step takes as progress 1 at once, so a single-loop tween
// ends on its first step past the delay.
Tween::Tween(Handle target, TweenProperty property, Vec3 to, Color toColor, float duration)
    : target_(std::move(target)),
      property_(property),
      to_(to),
      toColor_(toColor),
      duration_(std::max(0.0f, duration)) {}

// Called once, by the step that first passes the delay. Without an Image, tint and fill keep their
// default start, and apply looks for the Image again before it writes.
void Tween::captureStart(GameObject& o) {
    switch (property_) {
        case TweenProperty::position:
        case TweenProperty::positionX:
        case TweenProperty::positionY:
            from_ = o.localPosition();
            break;
        case TweenProperty::scale:
        case TweenProperty::scaleX:
            from_ = o.localScale();
            break;
        case TweenProperty::rotation:
            from_ = {o.rotation(), 0, 0};
            break;
        case TweenProperty::tint:
            if (auto* img = o.get<Image>()) fromColor_ = img->tint;
            break;
        case TweenProperty::fill:
            if (auto* img = o.get<Image>()) from_ = {img->fillAmount, 0, 0};
            break;
    }
    // Single-axis tweens keep the other axes where they are at every step.
    if (property_ == TweenProperty::positionX || property_ == TweenProperty::scaleX)
        to_ = {to_.x, from_.y, from_.z};
    if (property_ == TweenProperty::positionY) to_ = {from_.x, to_.y, from_.z};
}

// Moves one axis of the local position; the others stay where the object has them now.
void Tween::moveAxis(GameObject& o, float Vec3::*axis, float e) {
    // Starting from the current position, not from_, lets an X and a Y tween run on one object
    // without undoing each other.
    Vec3 p = o.localPosition();
    p.*axis = lerp(from_.*axis, to_.*axis, e);
    if (snapping_) p.*axis = std::round(p.*axis);
    o.setLocalPosition(p);
}

void Tween::apply(GameObject& o, float e) {
    auto snap = [this](Vec3 v) {
        if (!snapping_) return v;
        return Vec3{std::round(v.x), std::round(v.y), std::round(v.z)};
    };
    switch (property_) {
        case TweenProperty::position:
            o.setLocalPosition(snap(lerp(from_, to_, e)));
            break;
        case TweenProperty::positionX:
            moveAxis(o, &Vec3::x, e);
            break;
        case TweenProperty::positionY:
            moveAxis(o, &Vec3::y, e);
            break;
        case TweenProperty::scale:
            o.setLocalScale(lerp(from_, to_, e));
            break;
        case TweenProperty::scaleX: {
            Vec3 s = o.localScale();
            s.x = lerp(from_.x, to_.x, e);
            o.setLocalScale(s);
            break;
        }
        case TweenProperty::rotation:
            // Angles blend as plain numbers, not along the shorter arc: 350 to 10 passes through
            // 180.
            o.setRotation(lerp(from_.x, to_.x, e));
            break;
        case TweenProperty::tint:
            if (auto* img = o.get<Image>()) img->tint = lerp(fromColor_, toColor_, e);
            break;
        case TweenProperty::fill:
            if (auto* img = o.get<Image>()) img->fillAmount = lerp(from_.x, to_.x, e);
            break;
    }
}

bool Tween::step(float dt) {
    if (finished_) return false;
    GameObject* o = target_.get();
    if (!o || o->destroyed()) {
        finished_ = true;
        onComplete_ = nullptr;  // the object is gone: nothing to complete
        return false;
    }
    elapsed_ += dt;
    // The tolerance keeps rounding in the summed frame times from costing an extra frame when the
    // delay is just reached.
    if (elapsed_ + 1e-6f < delay_) return false;
    if (!started_) {
        captureStart(*o);
        started_ = true;
    }
    float t = duration_ <= 0 ? 1.0f : (elapsed_ - delay_) / duration_;
    // Each pass counts one finished loop and carries the surplus over. With duration 0.5, no delay
    // and elapsed_ 0.6, t is 1.2; if loops remain, elapsed_ becomes 0.1 and t 0.2, so a long frame
    // loses no time.
    while (t >= 1.0f) {
        ++loopsDone_;
        // The loop is counted before this test, so a count of 0 plays once, like 1.
        bool more = loops_ < 0 || loopsDone_ < loops_;
        if (!more) {
            // A yoyo ends where its last pass leads: back at the start after 2 loops, at the
            // target after 3.
            float end = loopType_ == LoopType::yoyo && loopsDone_ % 2 == 0 ? 0.0f : 1.0f;
            apply(*o, end);
            finished_ = true;
            return true;
        }
        elapsed_ -= duration_;
        t -= 1.0f;
        if (duration_ <= 0) break;  // a zero-length endless loop settles at its end value
    }
    float progress = applyEase(ease_, t);
    // Mirroring the eased value, not t, keeps the character of the easing on the way back: one
    // that slows toward the target also slows toward the start.
    bool backwards = loopType_ == LoopType::yoyo && loopsDone_ % 2 == 1;
    apply(*o, backwards ? 1.0f - progress : progress);
    return false;
}

Tween& TweenManager::add(GameObject& o, TweenProperty p, Vec3 to, Color toColor, float duration) {
    // Each Tween has its own heap block, so references to it survive when the vector grows, even
    // from an action inside tick. Plain new is needed because make_unique cannot reach the private
    // constructor.
    tweens_.push_back(std::unique_ptr<Tween>(new Tween(Handle(&o), p, to, toColor, duration)));
    return *tweens_.back();
}

Tween& TweenManager::moveLocal(GameObject& o, Vec3 to, float d) {
    return add(o, TweenProperty::position, to, {}, d);
}
Tween& TweenManager::moveLocalX(GameObject& o, float x, float d) {
    return add(o, TweenProperty::positionX, {x, 0, 0}, {}, d);
}
Tween& TweenManager::moveLocalY(GameObject& o, float y, float d) {
    return add(o, TweenProperty::positionY, {0, y, 0}, {}, d);
}
Tween& TweenManager::scale(GameObject& o, Vec3 to, float d) {
    return add(o, TweenProperty::scale, to, {}, d);
}
Tween& TweenManager::scaleX(GameObject& o, float x, float d) {
    return add(o, TweenProperty::scaleX, {x, 0, 0}, {}, d);
}
Tween& TweenManager::rotate(GameObject& o, float deg, float d) {
    return add(o, TweenProperty::rotation, {deg, 0, 0}, {}, d);
}
Tween& TweenManager::tint(GameObject& o, Color to, float d) {
    return add(o, TweenProperty::tint, {}, to, d);
}
Tween& TweenManager::fill(GameObject& o, float to, float d) {
    return add(o, TweenProperty::fill, {to, 0, 0}, {}, d);
}

void TweenManager::tick(float gameDelta, float realDelta) {
    // Completion actions may start new tweens; those wait for the next frame.
    const size_t existing = tweens_.size();
    for (size_t i = 0; i < existing; ++i) {
        Tween& tw = *tweens_[i];
        if (!tw.step(tw.realtime_ ? realDelta : gameDelta)) continue;
        if (auto action = std::move(tw.onComplete_)) action();
    }
    std::erase_if(tweens_, [](const std::unique_ptr<Tween>& t) { return t->finished_; });
}

int TweenManager::stop(std::string_view id) {
    int stopped = 0;
    for (auto& t : tweens_) {
        if (t->finished_ || t->id_ != id) continue;
        // Flagging is enough: an action may call this while tick walks tweens_ by index, and
        // erasing here would shift the entries under it.
        t->finished_ = true;
        t->onComplete_ = nullptr;
        ++stopped;
    }
    return stopped;
}

int TweenManager::stopAllOn(const GameObject& o) {
    int stopped = 0;
    for (auto& t : tweens_) {
        if (t->finished_ || t->target_.get() != &o) continue;
        t->finished_ = true;
        t->onComplete_ = nullptr;
        ++stopped;
    }
    return stopped;
}

void TweenManager::clear() {
    tweens_.clear();
}

size_t TweenManager::count() const {
    // Stopped tweens stay in the vector until the next tick erases them, so its plain size could
    // be too high.
    return std::count_if(tweens_.begin(), tweens_.end(), [](auto& t) { return !t->finished_; });
}

bool TweenManager::isRunning(std::string_view id) const {
    return std::any_of(tweens_.begin(), tweens_.end(),
                       [&](auto& t) { return !t->finished_ && t->id_ == id; });
}

}  // namespace engine

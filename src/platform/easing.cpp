/*
 * Maps clamped progress to an eased value that starts at 0 and ends at exactly 1; the back curves
 * leave that range on the way.
 */
#include "platform/easing.h"

namespace engine {
namespace {

constexpr float backOvershoot = 1.70158f;

// Four parabolas that meet at 1; t = 0.5 falls in the second and gives 0.765625.
float outBounce(float t) {
    constexpr float n = 7.5625f, d = 2.75f;
    if (t < 1 / d) return n * t * t;
    if (t < 2 / d) {
        t -= 1.5f / d;
        return n * t * t + 0.75f;
    }
    if (t < 2.5f / d) {
        t -= 2.25f / d;
        return n * t * t + 0.9375f;
    }
    t -= 2.625f / d;
    return n * t * t + 0.984375f;
}

}  // namespace

float applyEase(Ease ease, float t) {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    switch (ease) {
        case Ease::linear:
            return t;
        case Ease::inBack:
            // Negative at first: t = 0.5 gives about -0.088.
            return t * t * ((backOvershoot + 1) * t - backOvershoot);
        case Ease::outBack: {
            float u = t - 1;
            return u * u * ((backOvershoot + 1) * u + backOvershoot) + 1;
        }
        case Ease::outBounce:
            return outBounce(t);
        case Ease::outQuad:
            return -t * (t - 2);
    }
    return t;
}

}  // namespace engine

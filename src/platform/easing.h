// Easing curves: pure functions from progress t in [0, 1] to eased progress.
#pragma once

namespace engine {

enum class Ease { linear, inBack, outBack, outBounce, outQuad };
// The curve used when a tween names none.
constexpr Ease defaultEase = Ease::outQuad;

float applyEase(Ease ease, float t);

}  // namespace engine

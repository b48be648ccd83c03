/*
 * Both draws share engine_, so the order of calls decides what a seed replays.
 */
#include "platform/random_source.h"

namespace engine {

int RandomSource::range(int minInclusive, int maxExclusive) {
    if (maxExclusive <= minInclusive) return minInclusive;
    std::uniform_int_distribution<int> pick(minInclusive, maxExclusive - 1);
    return pick(engine_);
}

float RandomSource::unit() {
    std::uniform_real_distribution<float> pick(0.0f, 1.0f);
    float v = pick(engine_);
    // Rounding to float can produce 1.0, which the half-open range excludes.
    return v >= 1.0f ? 0.0f : v;
}

}  // namespace engine

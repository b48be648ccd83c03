/*
 * Converts between carousel positions, levels and card scales by plain arithmetic, keeping no
 * state between calls.
 */
#include "frontend/level_rules.h"

#include <cassert>

namespace frontend {

float levelAtCarouselX(float x, float current) {
    // Levels 4 to 8 include the lower edge of their band, so each resting position reads back as
    // its own level: -80 gives 5 and -120 gives 6. A tap relies on this.
    if (x == -20) return current;
    if (x > -20) return 3;
    if (x >= -60) return 4;
    if (x >= -80) return 5;
    if (x >= -120) return 6;
    if (x >= -160) return 7;
    if (x >= -200) return 8;
    return 9;
}

float restingCarouselX(float level) {
    return (level - lowestLevel) * -levelSpacing;
}

std::array<float, levelCount> carouselCardScales(float level) {
    const int chosen = static_cast<int>(level);
    assert(chosen >= lowestLevel && chosen <= highestLevel && "a level of the carousel");
    std::array<float, levelCount> scales{};
    scales[chosen - lowestLevel] = 1;
    // Running subtraction in single precision, as the cards are sized one after another.
    float scaleVal = 1;
    for (int l = chosen - 1; l >= lowestLevel; --l) scales[l - lowestLevel] = scaleVal -= 0.166f;
    scaleVal = 1;
    for (int l = chosen + 1; l <= highestLevel; ++l) scales[l - lowestLevel] = scaleVal -= 0.166f;
    return scales;
}

}  // namespace frontend

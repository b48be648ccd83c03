// The level carousel's rules on plain numbers: which level lies under the centre for a
// carousel position, where each level rests, and how large the cards around the chosen
// one are drawn. Positions are the carousel's local x; it moves left as higher levels
// come to the centre, 40 units per level.
#pragma once

#include <array>

namespace frontend {

inline constexpr int lowestLevel = 3, highestLevel = 9;
inline constexpr int levelCount = highestLevel - lowestLevel + 1;
inline constexpr float levelSpacing = 40;

// The level under the centre for local x; `current` when x is exactly -20 (the one
// position no band holds).
float levelAtCarouselX(float x, float current);

// The resting position of a level: (level - 3) * -40.
float restingCarouselX(float level);

// The scale of every card (index: level - 3) with `level` chosen: 1 for it, and 0.166
// less for each step away on either side (0.834, 0.668, ... 0.004).
std::array<float, levelCount> carouselCardScales(float level);

}  // namespace frontend

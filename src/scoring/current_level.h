// The level of the match, read the same way by every screen: the stored "currentLevel"
// when it is a level (a whole number 3 to 9), otherwise 3, the first level. So a game
// started without the level screen plays by the rules of level 3 everywhere: the room
// filter, the captions, the life's length and the achievement of a won match.
#pragma once

#include "platform/settings_store.h"

namespace card::kuzo::quelmar {

inline constexpr float firstLevel = 3;
inline constexpr float lastLevel = 9;

inline bool isLevel(float level) {
    return level >= firstLevel && level <= lastLevel &&
           level == static_cast<float>(static_cast<int>(level));
}

inline float currentLevel(const engine::SettingsStore& store) {
    const float stored = store.getFloat("currentLevel", firstLevel);
    return isLevel(stored) ? stored : firstLevel;
}

}  // namespace card::kuzo::quelmar

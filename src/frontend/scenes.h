// The game's scenes by name, each built by a function that lays out its screen objects
// and attaches their controllers.
#pragma once

#include "platform/engine.h"

namespace frontend {

// Registers "splashScreen", "loginPage", "homePage", "levelSelectPage" and "mainGame"
// (those that exist so far) with the engine.
void registerGameScenes(engine::Engine& engine);

// The scene that start-up opens.
constexpr const char* firstScene = "splashScreen";

}  // namespace frontend

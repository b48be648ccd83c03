#include "frontend/scenes.h"

#include "frontend/splash_screen.h"

namespace frontend {

void registerGameScenes(engine::Engine& engine) {
    engine.registerScene("splashScreen", buildSplashScreen);
}

}  // namespace frontend

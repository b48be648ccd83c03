/*
 * Ties each scene name to the function that builds the scene. Scenes are opened by these strings,
 * as in openScene("mainGame") and firstScene, so a name must change everywhere at once.
 */
#include "frontend/scenes.h"

#include "frontend/home_scene.h"
#include "frontend/login_scene.h"
#include "frontend/splash_screen.h"
#include "match/main_game_scene.h"

namespace frontend {

void registerGameScenes(engine::Engine& engine) {
    engine.registerScene("splashScreen", buildSplashScreen);
    engine.registerScene("loginPage", buildLoginPage);
    engine.registerScene("homePage", buildHomePage);
    engine.registerScene("levelSelectPage", buildLevelSelectPage);
    engine.registerScene("mainGame", card::kuzo::quelmar::buildMainGame);
}

}  // namespace frontend

/*
 * Passes scene requests to the engine and quits on back.
 */
#include "frontend/home_page.h"

#include "platform/engine.h"

void homePage::openScene(const std::string& sceneName) {
    engine().openScene(sceneName);
}

void homePage::update() {
    if (engine().input().backPressed()) engine().quit();
}

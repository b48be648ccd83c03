// The home screen: the title in the middle, PLAY (as a guest, to the level screen) and
// SIGN IN below it, the menu control at the top right.
#include "frontend/home_scene.h"

#include "frontend/home_page.h"
#include "frontend/panels.h"
#include "look/theme.h"
#include "platform/components.h"
#include "platform/layout.h"

namespace frontend {

void buildHomePage(engine::Scene& scene) {
    engine::GameObject& screen = scene.root().addChild("homePage");
    look::addBackground(screen);
    auto& home = screen.add<homePage>();
    engine::GameObject& title =
        look::label(screen, "title", {0, 150, 0}, 800, "KUZO", 140, look::titleText);
    title.get<engine::TextLabel>()->bold = true;
    look::label(screen, "tagline", {0, 40, 0}, 900, "Make words from your nine cards", 36,
                look::softText);
    look::button(screen, "playBtn", {0, -90, 0}, {420, 90}, "PLAY",
                 [&home] { home.openScene("levelSelectPage"); });
    look::button(screen, "signInBtn", {0, -210, 0}, {420, 90}, "SIGN IN",
                 [&home] { home.openScene("loginPage"); });
    look::label(screen, "guestHint", {0, -290, 0}, 900,
                "Play as a guest, or sign in to keep your score", 26, look::softText);
    engine::GameObject& menu = addMenu(screen);
    addMenuButton(screen, menu);
    // The menu and its panels draw over the buttons.
    for (const char* name : {"menu", "loginPop", "leaderboard", "profile", "achievements"})
        if (auto* panel = screen.find(name)) panel->setAsLastSibling();
}

}  // namespace frontend

// The sign-in screen: the title, the two sign-in controls one above the other, the status
// line under them, PLAY AS A GUEST (to the level screen, for a player whose sign-in did not
// succeed), the player's picture and name once known, and BACK to the home screen.
#include "frontend/login_scene.h"

#include "account/login_page.h"
#include "account/server_manager.h"
#include "frontend/panels.h"
#include "look/theme.h"
#include "platform/components.h"

namespace frontend {

void buildLoginPage(engine::Scene& scene) {
    engine::GameObject& screen = scene.root().addChild("loginPage");
    look::addBackground(screen);
    auto& page = screen.add<loginPage>();
    engine::GameObject& title =
        look::label(screen, "title", {0, 250, 0}, 900, "SIGN IN", 96, look::titleText);
    title.get<engine::TextLabel>()->bold = true;
    look::label(screen, "why", {0, 165, 0}, 1000,
                "Keep your score, medals and rank on every device", 30, look::softText);

    page.profilePic = &addAvatar(screen, "profilePic", {-250, 40, 0}, 110);
    page.playerName = &look::label(screen, "playerName", {60, 40, 0}, 520, "", 44, look::titleText);
    page.playerName->get<engine::TextLabel>()->align = engine::TextAlign::left;

    page.fbBtn = &look::button(screen, "fbBtn", {0, -60, 0}, {600, 86}, "SIGN IN WITH FACEBOOK",
                               [&page] { page.fbLogin(); });
    look::button(screen, "googleBtn", {0, -165, 0}, {600, 86}, "SIGN IN WITH GOOGLE",
                 [&page] { page.OnSignIn(); });
    page.loader = &addSpinner(screen, {0, -60, 0}, 70);
    page.loader->setName("loader");
    page.infoText = &look::label(screen, "infoText", {0, -250, 0}, 1180, "", 26, look::softText);
    look::button(screen, "guestBtn", {0, -305, 0}, {400, 56}, "PLAY AS A GUEST",
                 [&page] { page.openScene("levelSelectPage"); });
    look::button(screen, "backBtn", {-520, 290, 0}, {180, 70}, "BACK",
                 [&page] { page.openScene("homePage"); });

    engine::GameObject& server = screen.addChild("server");
    server.setBlocksPointer(false);  // holds a component; takes no clicks
    server.add<serverManager>();
    page.server = &server;
}

}  // namespace frontend

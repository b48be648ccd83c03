/*
 * Lays out the start-up screen and hands over to the splashScreen controller. The function itself
 * only builds: the controller, on the screen object, receives the server object and the message
 * line as handles.
 */
#include "frontend/splash_screen.h"

#include "account/server_manager.h"
#include "account/start_up.h"
#include "frontend/panels.h"
#include "look/theme.h"
#include "platform/components.h"
#include "platform/layout.h"

namespace frontend {

void buildSplashScreen(engine::Scene& scene) {
    engine::GameObject& screen = scene.root().addChild("splashScreen");
    look::addBackground(screen);
    engine::GameObject& title = screen.addChild("title");
    title.setSize({600, 140});
    title.setLocalPosition({0, 80, 0});
    auto& label = title.add<engine::TextLabel>("KUZO", 120);
    label.bold = true;
    label.color = look::titleText;
    engine::GameObject& tagline = screen.addChild("tagline");
    tagline.setSize({800, 50});
    tagline.setLocalPosition({0, -20, 0});
    tagline.add<engine::TextLabel>("the word card game", 34).color = look::softText;
    addSpinner(screen, {0, -150, 0}, 72);
    // The message line starts empty, and the controller is given a handle to it to write in.
    engine::GameObject& info =
        look::label(screen, "infoText", {0, -300, 0}, 1200, "", 22, look::softText);

    engine::GameObject& server = screen.addChild("server");

    server.setBlocksPointer(false);  // holds a component; takes no clicks
    server.add<serverManager>();
    // Added last, when the objects it needs already exist, and given its handles right away.
    auto& start = screen.add<splashScreen>();
    start.server = &server;
    start.infoText = &info;
}

}  // namespace frontend

#include "frontend/splash_screen.h"

#include "look/theme.h"
#include "platform/components.h"

namespace frontend {

void buildSplashScreen(engine::Scene& scene) {
    engine::GameObject& screen = scene.root().addChild("splashScreen");
    look::addBackground(screen);
    engine::GameObject& title = screen.addChild("title");
    title.setSize({600, 140});
    title.setLocalPosition({0, 40, 0});
    auto& label = title.add<engine::TextLabel>("KUZO", 120);
    label.bold = true;
    label.color = look::titleText;
    engine::GameObject& tagline = screen.addChild("tagline");
    tagline.setSize({800, 50});
    tagline.setLocalPosition({0, -70, 0});
    tagline.add<engine::TextLabel>("the word card game", 34).color = look::softText;
}

}  // namespace frontend

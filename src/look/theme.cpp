/*
 * Places the widgets that screens share by passing the engine's own builders the game's colours. A
 * button's colours are fixed here, while a label's colour is the caller's choice.
 */
#include "look/theme.h"

#include "platform/components.h"
#include "platform/input.h"
#include "platform/layout.h"

namespace look {

engine::GameObject& addBackground(engine::GameObject& screen) {
    engine::GameObject& bg = screen.addChild("background");
    bg.setSize({engine::Camera::layoutWidth, engine::Camera::layoutHeight});
    // The backdrop fills the whole layout, so it must not take the pointer.
    bg.add<engine::Panel>(background).raycastTarget = false;
    return bg;
}

engine::GameObject& label(engine::GameObject& parent, const std::string& name, engine::Vec3 at,
                          float width, const std::string& text, float fontSize,
                          engine::Color color) {
    return engine::placeLabel(parent, name, at, width, text, fontSize, color);
}

engine::GameObject& button(engine::GameObject& parent, const std::string& name, engine::Vec3 at,
                           engine::Vec2 size, const std::string& text,
                           std::function<void()> action) {
    // The action is taken by value and moved on, which spares a second copy of what it captures.
    return engine::placeButton(parent, name, at, size, text, buttonFace, buttonText,
                               std::move(action));
}

}  // namespace look

/*
 * Adds the green backdrop, sized to the camera's layout; it lets the pointer through, so it never
 * catches a click.
 */
#include "frontend/theme.h"

#include "platform/components.h"
#include "platform/input.h"

namespace frontend {

engine::GameObject& addBackground(engine::GameObject& screen) {
    engine::GameObject& bg = screen.addChild("background");
    bg.setSize({engine::Camera::layoutWidth, engine::Camera::layoutHeight});
    bg.add<engine::Panel>(theme::background).raycastTarget = false;
    return bg;
}

}  // namespace frontend

// The game's look, shared by every screen: colours, and the themed widgets that the scene
// builders of the table, the match, the score screen and the front end place. It sits
// below the game directories and includes only the engine layer.
#pragma once

#include <functional>
#include <string>

#include "platform/game_object.h"
#include "platform/math.h"

namespace look {

constexpr engine::Color background{0.07f, 0.27f, 0.22f, 1};  // felt green
constexpr engine::Color backgroundDark{0.04f, 0.18f, 0.15f, 1};
constexpr engine::Color titleText{0.98f, 0.86f, 0.42f, 1};
constexpr engine::Color softText{0.85f, 0.93f, 0.88f, 1};
constexpr engine::Color buttonFace{0.96f, 0.62f, 0.20f, 1};
constexpr engine::Color buttonText{0.12f, 0.10f, 0.08f, 1};
constexpr engine::Color panel{0.02f, 0.10f, 0.09f, 0.85f};

// A full-screen background panel as the first child of `screen`.
engine::GameObject& addBackground(engine::GameObject& screen);

// A one-line label, as tall as its text needs.
engine::GameObject& label(engine::GameObject& parent, const std::string& name, engine::Vec3 at,
                          float width, const std::string& text, float fontSize,
                          engine::Color color);

// A button in the game's colours that runs `action` when clicked.
engine::GameObject& button(engine::GameObject& parent, const std::string& name, engine::Vec3 at,
                           engine::Vec2 size, const std::string& text,
                           std::function<void()> action);

}  // namespace look

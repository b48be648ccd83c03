// The game's colours and the shared pieces of every screen layout.
#pragma once

#include "platform/game_object.h"
#include "platform/math.h"

namespace frontend {

namespace theme {
constexpr engine::Color background{0.07f, 0.27f, 0.22f, 1};  // felt green
constexpr engine::Color backgroundDark{0.04f, 0.18f, 0.15f, 1};
constexpr engine::Color titleText{0.98f, 0.86f, 0.42f, 1};
constexpr engine::Color softText{0.85f, 0.93f, 0.88f, 1};
constexpr engine::Color buttonFace{0.96f, 0.62f, 0.20f, 1};
constexpr engine::Color buttonText{0.12f, 0.10f, 0.08f, 1};
constexpr engine::Color panel{0.02f, 0.10f, 0.09f, 0.85f};
}  // namespace theme

// A full-screen background panel as the first child of `screen`.
engine::GameObject& addBackground(engine::GameObject& screen);

}  // namespace frontend

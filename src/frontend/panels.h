// The panels of the front end, built into a screen: the menu popup and what it opens (the
// sign-in prompt, the leaderboard, the profile, the achievements), the share dialog and
// the spinner. Each popup covers the screen with a dim layer that takes the clicks meant
// for what lies below, and starts hidden under the name that `--scene SCENE/NAME` opens:
// "menu", "loginPop", "leaderboard", "profile", "achievements", "share".
#pragma once

#include <string>

#include "platform/game_object.h"
#include "platform/math.h"

namespace frontend {

// The menu and its panels as the last children of `screen`; returns the menu.
engine::GameObject& addMenu(engine::GameObject& screen);

// The round icon button at the top right that shows the menu.
engine::GameObject& addMenuButton(engine::GameObject& screen, engine::GameObject& menu);

// The profile panel alone (the level screen's profile control opens it as well).
engine::GameObject& addProfilePanel(engine::GameObject& screen);

engine::GameObject& addShareSheet(engine::GameObject& screen);

// A spinner (loadingOverlay) at `at`, turning while it is shown.
engine::GameObject& addSpinner(engine::GameObject& parent, engine::Vec3 at, float side);

// The round avatar: a disc with the player icon ("icon"), which a downloaded picture
// replaces (account::showPicture).
engine::GameObject& addAvatar(engine::GameObject& parent, const std::string& name, engine::Vec3 at,
                              float side);

}  // namespace frontend

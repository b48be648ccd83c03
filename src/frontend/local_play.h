// A computer opponent in the same process, when the program offers one: the level screen
// then shows a control that starts a match against it.
#pragma once

#include <functional>

namespace frontend {

struct LocalPlay {
    std::function<void()> start;  // opens "mainGame" against the computer
};

}  // namespace frontend

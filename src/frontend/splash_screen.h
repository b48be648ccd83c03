// The start-up screen's layout.
#pragma once

#include "platform/scene.h"

namespace frontend {

void buildSplashScreen(engine::Scene& scene);

}  // namespace frontend

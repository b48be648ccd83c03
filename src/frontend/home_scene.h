// The home screen's and the level screen's layouts.
#pragma once

#include "platform/scene.h"

namespace frontend {

void buildHomePage(engine::Scene& scene);
void buildLevelSelectPage(engine::Scene& scene);

}  // namespace frontend

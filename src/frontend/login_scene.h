// The sign-in screen's layout.
#pragma once

#include "platform/scene.h"

namespace frontend {

void buildLoginPage(engine::Scene& scene);

}  // namespace frontend

#include "frontend/loading_overlay.h"

#include <cassert>

#include "platform/scene.h"
#include "platform/tween.h"

void loadingOverlay::start() {
    assert(loadingImg && "the loading overlay wires its spinning ring");
    // From 0 to -360 degrees, the full turn (not the shortest way), restarted forever.
    tweens().rotate(*loadingImg, -360, 1).ease(engine::Ease::linear).loops(-1);
}

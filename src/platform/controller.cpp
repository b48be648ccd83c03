#include "platform/controller.h"

#include "platform/engine.h"
#include "platform/scene.h"

namespace engine {

Scene& Controller::scene() const {
    return *object().scene();
}
Engine& Controller::engine() const {
    return scene().engine();
}
TweenManager& Controller::tweens() const {
    return scene().tweens();
}

void Controller::startTask(Task task) {
    // A hidden controller runs no sequences: they would end at once anyway.
    if (!object().scene() || !shown_) return;
    scene().tasks().start(std::move(task), this);
}

void Controller::stopTasks() {
    if (object().scene()) scene().tasks().cancelOwner(this);
}

}  // namespace engine

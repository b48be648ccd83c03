#include "platform/engine.h"

#include <cstdio>
#include <cstdlib>

#include "platform/log.h"

namespace engine {

Engine::Engine() = default;

Engine::~Engine() {
    if (scene_) scene_->unload();
    scene_.reset();
}

void Engine::missingService(const char* type) {
    logError(std::string("a required engine service is missing: ") + type);
    std::fprintf(stderr, "fatal: missing engine service %s\n", type);
    std::abort();
}

void Engine::registerScene(std::string name, SceneBuilder build) {
    builders_[std::move(name)] = std::move(build);
}

const std::string& Engine::sceneName() const {
    static const std::string none;
    return scene_ ? scene_->name() : none;
}

void Engine::openScene(std::string name) {
    pendingScene_ = std::move(name);
    if (!inFrame_) switchScene();
}

void Engine::switchScene() {
    std::string name = std::move(pendingScene_);
    pendingScene_.clear();
    if (name.empty()) return;
    if (!builders_.count(name)) {
        logError("no scene named '" + name + "'; staying on '" + sceneName() + "'");
        return;
    }
    if (scene_) scene_->unload();
    scene_.reset();
    input_.reset();
    logInfo("scene " + name);
    scene_ = std::make_unique<Scene>(*this, name);
    scene_->tasks().setClock(clock_.gameTime(), clock_.realTime(), clock_.frame());
    // Built inactive, then shown at once, so that every controller's onShow sees the
    // whole screen in place.
    scene_->root().setActive(false);
    builders_[name](*scene_);
    scene_->root().setActive(true);
}

void Engine::frame(double realSeconds) {
    inFrame_ = true;
    clock_.advance(realSeconds);
    // apply input and route pointer events
    if (scene_) input_.dispatch(scene_->root());
    // service network and web completions
    for (auto& poll : pollers_) poll();
    if (scene_) {
        // resume timed sequences, step tweens
        scene_->tickTasksAndTweens(clock_.gameTime(), clock_.realTime(), clock_.frame(),
                                   static_cast<float>(clock_.gameDelta()),
                                   static_cast<float>(clock_.realDelta()));
        // start and update controllers, then lay out grids
        scene_->updateControllers();
        scene_->arrangeLayouts();
        // free what was destroyed this frame
        scene_->flushDestroyed();
    }
    inFrame_ = false;
    // open the requested scene
    if (!pendingScene_.empty()) switchScene();
}

void Engine::runFor(double seconds, double step) {
    if (step <= 0) step = 1.0 / 60.0;
    double done = 0;
    while (done + 1e-9 < seconds && !quitRequested_) {
        double dt = std::min(step, seconds - done);
        frame(dt);
        done += dt;
    }
}

}  // namespace engine

/*
 * Keeps an object tree with its controllers, tasks and tweens, steps them frame by frame and takes
 * them down in order. A shown controller gets start once, then update on each pass. Removal only
 * empties a list slot, and destroyed objects wait in a queue, so loops already running stay valid.
 * Once unloading_ is set it stays set, and no controller can be registered or shown again.
 */
#include "platform/scene.h"

#include <algorithm>

#include "platform/components.h"
#include "platform/controller.h"
#include "platform/engine.h"

namespace engine {

Scene::Scene(Engine& engine, std::string name)
    : engine_(engine), name_(std::move(name)), root_(std::make_shared<GameObject>("root")) {
    root_->setScene(this);
}

Scene::~Scene() {
    // Returns at once if the scene was unloaded earlier, so tasks and tweens added since then are
    // cleared below.
    unload();
    tasks_.cancelAll();
    tweens_.clear();
    unloading_ = true;
    // Objects go before the bookkeeping they report to.
    root_.reset();
    destroyed_.clear();
}

void Scene::unload() {
    if (unloading_) return;
    // Set before the loop, so an onHide that registers or shows a controller changes nothing and
    // the list cannot grow.
    unloading_ = true;
    // Hide in reverse order of adding: later screens were built on earlier ones.
    for (size_t i = controllers_.size(); i-- > 0;) {
        Controller* c = controllers_[i];
        if (c && c->shown_) hideController(*c);
    }
    tasks_.cancelAll();
    tweens_.clear();
}

void Scene::registerController(Controller& c) {
    if (unloading_) return;
    if (std::find(controllers_.begin(), controllers_.end(), &c) == controllers_.end())
        controllers_.push_back(&c);
    c.removed_ = false;
}

void Scene::showController(Controller& c) {
    if (c.shown_ || c.removed_) return;
    if (unloading_ && !c.shown_) return;
    c.shown_ = true;
    c.onShow();
}

void Scene::hideController(Controller& c) {
    if (!c.shown_) return;
    c.shown_ = false;
    tasks_.cancelOwner(&c);
    c.onHide();
}

void Scene::removeController(Controller& c) {
    if (c.shown_) {
        c.shown_ = false;
        tasks_.cancelOwner(&c);
    }
    c.removed_ = true;
    auto it = std::find(controllers_.begin(), controllers_.end(), &c);
    // Removing the second of three leaves null at index 1 and the third still at 2.
    if (it != controllers_.end()) *it = nullptr;  // compacted after the update pass
}

void Scene::keepUntilFrameEnd(std::shared_ptr<GameObject> object) {
    tweens_.stopAllOn(*object);
    destroyed_.push_back(std::move(object));
}

void Scene::tickTasksAndTweens(double gameTime, double realTime, long long frame, float gameDelta,
                               float realDelta) {
    tasks_.tick(gameTime, realTime, frame);
    tweens_.tick(gameDelta, realDelta);
}

void Scene::updateControllers() {
    // Controllers added during this pass start in the next frame.
    const size_t existing = controllers_.size();
    for (size_t i = 0; i < existing; ++i) {
        Controller* c = controllers_[i];
        if (!c || !c->shown_) continue;
        if (!c->started_) {
            c->started_ = true;
            c->start();
            // start may have removed the controller, so the slot is tested before c is touched
            // again.
            if (!controllers_[i] || !c->shown_) continue;
        }
        c->update();
    }
    std::erase(controllers_, nullptr);
}

void Scene::arrangeLayouts() {
    std::erase_if(layouts_, [](const Handle& h) { return !h; });
    for (const Handle& h : layouts_) {
        GameObject* o = h.get();
        if (!o->activeInHierarchy()) continue;
        if (auto* grid = o->get<GridLayout>()) grid->arrange(*o);
    }
}

void Scene::flushDestroyed() {
    // Freeing may destroy more (destructors of controllers); loop until quiet.
    while (!destroyed_.empty()) {
        // Destructors may push onto destroyed_, so the batch is cleared outside it.
        auto batch = std::move(destroyed_);
        destroyed_.clear();
        batch.clear();
    }
}

}  // namespace engine

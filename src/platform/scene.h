// A scene: the object tree of one screen set, with its tweens and timed sequences. It is
// built by a registered function when opened and torn down when another scene opens:
// its controllers are hidden, its tasks end and its objects are freed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/game_object.h"
#include "platform/task.h"
#include "platform/tween.h"

namespace engine {

class Controller;
class Engine;

class Scene {
  public:
    Scene(Engine& engine, std::string name);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    const std::string& name() const { return name_; }
    GameObject& root() { return *root_; }
    Engine& engine() { return engine_; }
    TweenManager& tweens() { return tweens_; }
    TaskScheduler& tasks() { return tasks_; }

    // Finds by path from the root ("mainGame/playerCardCont/playerCard3").
    GameObject* find(std::string_view path) const { return root_->find(path); }
    GameObject* findDeep(std::string_view name) const { return root_->findDeep(name); }

    // Frame steps, in the order the engine calls them.
    void tickTasksAndTweens(double gameTime, double realTime, long long frame, float gameDelta,
                            float realDelta);
    void updateControllers();
    void arrangeLayouts();
    void flushDestroyed();

    // Tears the scene down while it is still whole: hides every shown controller.
    void unload();

    // Bookkeeping used by GameObject.
    void registerController(Controller& c);
    void showController(Controller& c);
    void hideController(Controller& c);
    void removeController(Controller& c);
    void keepUntilFrameEnd(std::shared_ptr<GameObject> object);
    void registerLayout(GameObject& object) { layouts_.emplace_back(&object); }
    size_t controllerCount() const { return controllers_.size(); }

  private:
    Engine& engine_;
    std::string name_;
    std::shared_ptr<GameObject> root_;
    TweenManager tweens_;
    TaskScheduler tasks_;
    std::vector<Controller*> controllers_;
    std::vector<std::shared_ptr<GameObject>> destroyed_;
    std::vector<Handle> layouts_;  // objects with a GridLayout
    bool unloading_ = false;
};

}  // namespace engine

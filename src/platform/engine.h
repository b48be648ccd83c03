// The engine: clock, input, the current scene and the services handed to it. One frame:
//   apply input and route pointer events
//   service network and web completions (the registered pollers)
//   resume timed sequences, step tweens
//   start and update controllers, arrange grid layouts
//   free destroyed objects
//   open the requested scene, if any
// Drawing is the window's business after the frame. Headless, the caller advances the
// clock by calling frame(dt) as often as it likes.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/input.h"
#include "platform/scene.h"

namespace engine {

class Engine {
  public:
    using SceneBuilder = std::function<void(Scene&)>;

    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Services: handed in by the program (settings, random source, web, room service,
    // SDK layers...), looked up by type. The engine does not own them.
    template <typename T>
    void provide(T* service) {
        services_[serviceKey<T>()] = service;
    }
    template <typename T>
    T* service() const {
        auto it = services_.find(serviceKey<T>());
        return it == services_.end() ? nullptr : static_cast<T*>(it->second);
    }
    // Like service(), for services every scene needs; aborts with a message when absent.
    template <typename T>
    T& require() const {
        T* s = service<T>();
        if (!s) missingService(__PRETTY_FUNCTION__);
        return *s;
    }

    // Called in the completions step of every frame (web client, room service).
    void addPoller(std::function<void()> poll) { pollers_.push_back(std::move(poll)); }

    void registerScene(std::string name, SceneBuilder build);
    bool hasScene(const std::string& name) const { return builders_.count(name) > 0; }
    // Opens the scene at the end of the current frame (at once when no frame runs).
    void openScene(std::string name);
    Scene* scene() { return scene_.get(); }
    const std::string& sceneName() const;

    void frame(double realSeconds);
    // Whether a frame is running: a scene opened now opens at its end.
    bool inFrame() const { return inFrame_; }
    // Runs frames of `step` seconds until `seconds` have passed (tests, screenshots).
    void runFor(double seconds, double step = 1.0 / 60.0);

    GameClock& clock() { return clock_; }
    Input& input() { return input_; }

    void quit() { quitRequested_ = true; }
    bool quitRequested() const { return quitRequested_; }

  private:
    // One address per service type; works for types only declared here.
    template <typename T>
    static const void* serviceKey() {
        static const char key = 0;
        return &key;
    }
    [[noreturn]] static void missingService(const char* type);
    void switchScene();

    GameClock clock_;
    Input input_;
    std::unique_ptr<Scene> scene_;
    std::map<std::string, SceneBuilder> builders_;
    std::map<const void*, void*> services_;
    std::vector<std::function<void()>> pollers_;
    std::string pendingScene_;
    bool inFrame_ = false;
    bool quitRequested_ = false;
};

}  // namespace engine

#include <emscripten.h>

#include <algorithm>

#include "platform/browser_loop.h"
#include "platform/engine.h"
#include "platform/render.h"
#include "platform/window.h"

namespace engine {

namespace {

struct Loop {
    Engine* engine;
    Window* window;
    Renderer* renderer;
    std::function<void()> everyFrame;
    double lastMs;
    BrowserFrameCost cost;
};

Loop loop;

// After the tab was hidden (the browser stops calling), do not jump the game forward.
constexpr double longestStep = 0.25;

void oneFrame(void* data) {
    auto* loop = static_cast<Loop*>(data);
    if (loop->engine->quitRequested()) {
        emscripten_cancel_main_loop();
        return;
    }
    loop->window->pumpEvents(loop->engine->input());
    const double now = emscripten_get_now();
    loop->engine->frame(std::min((now - loop->lastMs) / 1000.0, longestStep));
    loop->lastMs = now;
    const double updated = emscripten_get_now();
    if (Scene* scene = loop->engine->scene())
        loop->renderer->draw(scene->root(), loop->engine->input().camera);
    loop->renderer->present();
    loop->cost = {updated - now, emscripten_get_now() - updated};
    if (loop->everyFrame) loop->everyFrame();
}

}  // namespace

BrowserFrameCost lastBrowserFrameCost() {
    return loop.cost;
}

void runInBrowser(Engine& engine, Window& window, Renderer& renderer,
                  std::function<void()> everyFrame) {
    loop = {&engine, &window, &renderer, std::move(everyFrame), emscripten_get_now(), {}};
    // 0: the browser's own pace; true: main's frame stays, its objects live on.
    emscripten_set_main_loop_arg(&oneFrame, &loop, 0, true);
    __builtin_unreachable();
}

}  // namespace engine

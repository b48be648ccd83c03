// The frame loop in a web page: the browser calls it before each repaint
// (requestAnimationFrame); each call is one frame as in the desktop's loop: events, the
// engine's frame with the real time elapsed, drawing, presenting.
#pragma once

#include <functional>

namespace engine {

class Engine;
class Window;
class Renderer;

// What the last frame cost, in milliseconds of the page's clock: the engine's frame (input,
// tasks, tweens, controllers) and the drawing with its presenting.
struct BrowserFrameCost {
    double updateMs = 0;
    double drawMs = 0;
};
BrowserFrameCost lastBrowserFrameCost();

// Hands the loop to the browser and does not return; the objects must live on (the page
// keeps main's frame). `everyFrame` runs after each frame.
[[noreturn]] void runInBrowser(Engine& engine, Window& window, Renderer& renderer,
                               std::function<void()> everyFrame = {});

}  // namespace engine

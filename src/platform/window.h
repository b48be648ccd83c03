// The desktop window standing in for the phone's screen, and the windowed main loop.
// Events become engine input: mouse and touch presses, moves and releases in the
// renderer's pixels (high-DPI aware), Escape as the back key, resizes as the camera's new
// window size, and closing the window as the end of the loop.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/input.h"

struct SDL_Window;  // opaque: game code never needs SDL's headers

namespace engine {

class Engine;
class Renderer;

class Window {
  public:
    struct Options {
        std::string title = "Kuzo";
        int x = -1, y = -1;              // desktop position; -1: centred
        int width = 1280, height = 720;  // in screen points
        bool resizable = true;
    };
    // Initialises SDL's video and opens the window; nullptr (logged) when there is no
    // video driver or the window cannot be made.
    static std::unique_ptr<Window> open(const Options& options);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    SDL_Window* sdlWindow() const { return window_; }
    void setTitle(const std::string& title);

    // Hands every pending event to `input` and keeps its camera at the window's pixel
    // size; false once the window was asked to close.
    bool pumpEvents(Input& input);

  private:
    explicit Window(SDL_Window* window) : window_(window) {}
    void syncCameraSize(Camera& camera) const;
    Vec2 toPixels(float x, float y) const;  // window points -> renderer pixels

    SDL_Window* window_;
    long long touchFinger_ = -1;  // the finger that acts as the pointer, -1 when none
};

// Runs frames with real elapsed time until the window closes or the engine asks to quit:
// events, engine.frame(dt), draw, present; vsync or a 60 fps cap paces it. Returns 0.
// `title`, when given, is asked every frame for the window's title (kept when unchanged).
int runWindowed(Engine& engine, Window& window, Renderer& renderer,
                const std::function<std::string()>& title = {});

}  // namespace engine

/*
 * Opens an SDL window, turns SDL events into calls on the engine's input, and runs the frame loop
 * on top of both. The loop pumps events first, then steps the engine by the measured time, draws
 * the scene through the camera and presents, so a frame works with input and a camera size
 * gathered just before it. Pointer positions leave here in window pixels, whether they began as
 * mouse points or as finger fractions. The video and event subsystems stay held from a successful
 * open until the window's destructor gives them back.
 */
#include "platform/window.h"

#include <SDL.h>

#include <algorithm>

#include "platform/engine.h"
#include "platform/log.h"
#include "platform/render.h"

namespace engine {

std::unique_ptr<Window> Window::open(const Options& options) {
    // SDL counts subsystem starts, so a successful start needs one matching quit: on the failure
    // path below, or in the destructor once a Window exists.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        logError(std::string("no video: ") + SDL_GetError());
        return nullptr;
    }
    Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI | (options.resizable ? SDL_WINDOW_RESIZABLE : 0);
    // A negative x or y centres that axis alone: x = -1 with y = 40 centres across and keeps 40
    // down. Sizes are raised to at least 1, so a zero or negative option still asks for a real
    // window.
    SDL_Window* w =
        SDL_CreateWindow(options.title.c_str(), options.x < 0 ? SDL_WINDOWPOS_CENTERED : options.x,
                         options.y < 0 ? SDL_WINDOWPOS_CENTERED : options.y,
                         std::max(options.width, 1), std::max(options.height, 1), flags);
    if (!w) {
        logError(std::string("cannot open the window: ") + SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return nullptr;
    }
    // The constructor is private, out of reach of std::make_unique. From here the Window owns the
    // SDL handle.
    return std::unique_ptr<Window>(new Window(w));
}

void Window::setTitle(const std::string& title) {
    SDL_SetWindowTitle(window_, title.c_str());
}

// The window is destroyed while the video subsystem it belongs to is still held.
Window::~Window() {
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

// A size of zero is ignored, so the camera keeps its last usable one, and an unchanged size is not
// set again.
void Window::syncCameraSize(Camera& camera) const {
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window_, &w, &h);
    if (w > 0 && h > 0 && (w != camera.windowWidth() || h != camera.windowHeight()))
        camera.setWindowSize(w, h);
}

// The axes are scaled separately: a window 1280 points wide with 2560 pixels has a scale of 2, so
// x = 100 becomes 200. A window size of 0 falls back to a scale of 1 instead of dividing by zero.
Vec2 Window::toPixels(float x, float y) const {
    int points = 0, pointsH = 0, pixels = 0, pixelsH = 0;
    SDL_GetWindowSize(window_, &points, &pointsH);
    SDL_GetWindowSizeInPixels(window_, &pixels, &pixelsH);
    float sx = points > 0 ? static_cast<float>(pixels) / points : 1;
    float sy = pointsH > 0 ? static_cast<float>(pixelsH) / pointsH : 1;
    return {x * sx, y * sy};
}

bool Window::pumpEvents(Input& input) {
    bool open = true;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT:
                // The queue is still drained after a quit, so the events behind it reach the input
                // before the caller hears of the close.
                open = false;
                break;
            case SDL_KEYDOWN:
                // A held key sends repeats; dropping them makes one press count once.
                if (e.key.repeat) break;
                if (e.key.keysym.sym == SDLK_ESCAPE) input.backKey();
                if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER)
                    input.confirmKey();
                break;
            // Touch arrives as fingers and again as synthesised mouse events; the mouse
            // copies are skipped so each touch counts once.
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
                    input.pointerDown(
                        toPixels(static_cast<float>(e.button.x), static_cast<float>(e.button.y)));
                break;
            case SDL_MOUSEBUTTONUP:
                if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
                    input.pointerUp(
                        toPixels(static_cast<float>(e.button.x), static_cast<float>(e.button.y)));
                break;
            case SDL_MOUSEMOTION:
                if (e.motion.which != SDL_TOUCH_MOUSEID)
                    input.pointerMove(
                        toPixels(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)));
                break;
            case SDL_FINGERDOWN:
            case SDL_FINGERMOTION:
            case SDL_FINGERUP: {
                // Finger positions are fractions of the window, so they are multiplied by the
                // pixel size directly and must not pass through toPixels: 0.5 across 2560 pixels
                // is 1280.
                int w = 0, h = 0;
                SDL_GetWindowSizeInPixels(window_, &w, &h);
                Vec2 at{e.tfinger.x * w, e.tfinger.y * h};
                long long finger = static_cast<long long>(e.tfinger.fingerId);
                // The first finger down becomes the pointer. A second one pressed meanwhile
                // matches no branch, and its moves and release are dropped too, until the first
                // lifts and sets the field back to -1.
                if (e.type == SDL_FINGERDOWN && touchFinger_ < 0) {
                    touchFinger_ = finger;
                    input.pointerDown(at);
                } else if (finger == touchFinger_ && e.type == SDL_FINGERMOTION) {
                    input.pointerMove(at);
                } else if (finger == touchFinger_ && e.type == SDL_FINGERUP) {
                    touchFinger_ = -1;
                    input.pointerUp(at);
                }
                break;
            }
            default:
                break;
        }
    }
    // Resizes, moves between displays of other densities: the camera follows the pixels.
    syncCameraSize(input.camera);
    return open;
}

int runWindowed(Engine& engine, Window& window, Renderer& renderer,
                const std::function<std::string()>& title) {
    std::string shownTitle;
    const double frequency = static_cast<double>(SDL_GetPerformanceFrequency());
    constexpr double frameBudget = 1.0 / 60.0;
    constexpr double longestStep = 0.25;  // after a stall, do not jump the game forward
    Uint64 last = SDL_GetPerformanceCounter();
    while (!engine.quitRequested()) {
        if (!window.pumpEvents(engine.input())) break;
        Uint64 now = SDL_GetPerformanceCounter();
        // The step runs from the previous frame's reading to this one, so drawing and sleeping are
        // part of it. A stall of 2 s still steps the game by 0.25 s.
        double dt = std::min((now - last) / frequency, longestStep);
        last = now;
        engine.frame(dt);
        if (title)
            if (std::string wanted = title(); wanted != shownTitle) {
                shownTitle = wanted;
                window.setTitle(shownTitle);
            }
        // Without a scene nothing is drawn, but the frame is still presented and paced.
        if (Scene* scene = engine.scene()) renderer.draw(scene->root(), engine.input().camera);
        renderer.present();
        // Without vsync, sleep out the rest of the frame.
        double spent = (SDL_GetPerformanceCounter() - now) / frequency;
        // A frame that took 10 ms leaves about 6.67 ms, which the cast cuts to a 6 ms sleep. The
        // test also keeps a negative remainder from being converted to an unsigned delay.
        if (spent < frameBudget) SDL_Delay(static_cast<Uint32>((frameBudget - spent) * 1000));
    }
    return 0;
}

}  // namespace engine

// Drawing of the scene tree with SDL2's renderer, into a window or into an offscreen
// picture (screenshots, tests; no window and no video driver needed).
//
// A frame: clear the window to the letterbox colour and the layout area to the background
// colour, then draw every active object depth-first, parents before children, siblings in
// order (later on top). On one object: its Panel, then its Image, then its TextLabel.
//   Panel      a rectangle of its colour with rounded corners (cornerRadius, layout units)
//   Image      the picture its path names (cards, card back, ring, disc, box, icons), or
//              its bitmap, multiplied by the tint; fillMethod with fillAmount shows only a
//              part: horizontal from the left, vertical from the bottom, radial as a sweep
//              from twelve o'clock (clockwise unless fillClockwise is false). A path that
//              names no picture draws a magenta and black placeholder with its name.
//   TextLabel  DejaVu Sans (bold when asked), centred vertically in the object's rectangle,
//              aligned left/centre/right, wrapped at the rectangle's width
//   Button     an object whose Button is not interactable draws dimmed
// Rotation is the sum of the object's and its parents' rotations; a negative scale
// mirrors, a zero scale hides. Pictures are painted by the program when first needed and
// kept in bounded caches.
#pragma once

#include <memory>
#include <string>

#include "platform/game_object.h"
#include "platform/input.h"
#include "platform/math.h"

struct SDL_Window;  // opaque: game code never needs SDL's headers

namespace engine {

class Renderer {
  public:
    // Software renderer on a picture of this size (clamped to 1..8192 pixels a side);
    // nullptr (logged) when SDL cannot make one.
    static std::unique_ptr<Renderer> createOffscreen(int width, int height);
    // A renderer for the window (accelerated with vsync when available, else software;
    // SDL_RENDER_DRIVER chooses); nullptr (logged) on failure.
    static std::unique_ptr<Renderer> createForWindow(SDL_Window* window);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // The size of what is drawn, in pixels (a high-DPI window has more pixels than points).
    int outputWidth() const;
    int outputHeight() const;

    void draw(GameObject& root, const Camera& camera);

    // The last drawn frame as a PNG; false (logged) when it cannot be written. In a window,
    // call it before present(): the frame is gone after presenting.
    bool savePng(const std::string& path);
    // A pixel of the last drawn frame; transparent black outside it.
    Color pixelAt(int x, int y) const;
    // Shows the frame in the window (does nothing offscreen).
    void present();

    // Colours of the layout area and of the letterbox bars around it.
    Color background{0.145f, 0.255f, 0.290f, 1};
    Color letterbox{0.05f, 0.07f, 0.08f, 1};

    struct Impl;

  private:
    explicit Renderer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace engine

// Fonts and rendered text for the renderer: DejaVu Sans (regular and bold) opened once per
// pixel size. Internal to the drawing code; game code uses TextLabel.
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <memory>
#include <string>
#include <utility>

#include "platform/render_cache.h"
#include "platform/render_canvas.h"

namespace engine {

struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

class FontCache {
  public:
    static constexpr int minPixels = 1, maxPixels = 400;
    FontCache();
    ~FontCache();
    FontCache(const FontCache&) = delete;
    FontCache& operator=(const FontCache&) = delete;

    // The font at this pixel size (clamped to minPixels..maxPixels); nullptr when the font
    // file cannot be opened (logged once).
    TTF_Font* font(int pixels, bool bold);

    // White text with alpha, one line per "\n" and wrapped at wrapPixels (0: no wrapping);
    // nullptr for empty text or when no font is available.
    SurfacePtr renderWhite(const std::string& text, int pixels, bool bold, int wrapPixels,
                           int align);

    // Paints one line of text centred on (cx, cy) into the canvas.
    void paintCentred(paint::Canvas& canvas, const std::string& text, int pixels, bool bold,
                      float cx, float cy, paint::Rgba colour);

  private:
    struct FontDeleter {
        void operator()(TTF_Font* f) const { TTF_CloseFont(f); }
    };
    LruCache<std::pair<int, bool>, std::unique_ptr<TTF_Font, FontDeleter>> fonts_{24};
    bool ttfReady_ = false;
    bool warned_ = false;
};

}  // namespace engine

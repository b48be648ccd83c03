/*
 * Turns UTF-8 text into white pixels with SDL_ttf and blends them into painted canvases. The calls
 * build on each other: paintCentred uses renderWhite, which takes its font from font(), and a
 * failure travels up as nullptr so that only the text is missing. The cache owns the fonts;
 * callers must not close them.
 */
#include "platform/render_text.h"

#include <algorithm>
#include <cmath>

#include "platform/log.h"

namespace engine {
namespace {

constexpr const char* regularFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* boldFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

}  // namespace

FontCache::FontCache() {
    ttfReady_ = TTF_Init() == 0;
    if (!ttfReady_) logError(std::string("text drawing unavailable: ") + TTF_GetError());
}

FontCache::~FontCache() {
    fonts_.clear();  // fonts must close before the library shuts down
    // Balances only a TTF_Init that succeeded.
    if (ttfReady_) TTF_Quit();
}

TTF_Font* FontCache::font(int pixels, bool bold) {
    if (!ttfReady_) return nullptr;
    // Clamped before the key is made, so sizes 400 and 500 share one entry.
    pixels = std::clamp(pixels, minPixels, maxPixels);
    std::pair key{pixels, bold};
    if (auto* cached = fonts_.find(key)) return cached->get();
    TTF_Font* opened = TTF_OpenFont(bold ? boldFontPath : regularFontPath, pixels);
    // Failures are not cached: each call tries the file again, and only the message is held back,
    // for both weights together.
    if (!opened) {
        if (!warned_) logError(std::string("cannot open font: ") + TTF_GetError());
        warned_ = true;
        return nullptr;
    }
    return fonts_.insert(key, std::unique_ptr<TTF_Font, FontDeleter>(opened)).get();
}

SurfacePtr FontCache::renderWhite(const std::string& text, int pixels, bool bold, int wrapPixels,
                                  int align) {
    if (text.empty()) return nullptr;
    TTF_Font* f = font(pixels, bold);
    if (!f) return nullptr;
    // The alignment is stored in the shared font, so it is set before each rendering; otherwise
    // the last caller's would apply.
    TTF_SetFontWrappedAlign(f, align);
    SDL_Color white{255, 255, 255, 255};
    // A negative width would become a huge unsigned one.
    SDL_Surface* s = TTF_RenderUTF8_Blended_Wrapped(f, text.c_str(), white,
                                                    static_cast<Uint32>(std::max(wrapPixels, 0)));
    return SurfacePtr(s);
}

void FontCache::paintCentred(paint::Canvas& canvas, const std::string& text, int pixels, bool bold,
                             float cx, float cy, paint::Rgba colour) {
    SurfacePtr s = renderWhite(text, pixels, bold, 0, TTF_WRAPPED_ALIGN_CENTER);
    if (!s) return;
    // A fixed format makes the shift by 24 below valid.
    SurfacePtr argb(SDL_ConvertSurfaceFormat(s.get(), SDL_PIXELFORMAT_ARGB8888, 0));
    if (!argb || SDL_LockSurface(argb.get()) != 0) return;
    // The glyph alpha is the top byte of each ARGB pixel.
    std::vector<uint8_t> alpha(static_cast<size_t>(argb->w) * argb->h);
    for (int y = 0; y < argb->h; ++y) {
        // Rows are stepped by pitch, which may exceed the width; the alpha copy is packed.
        auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(argb->pixels) +
                                                      static_cast<size_t>(y) * argb->pitch);
        for (int x = 0; x < argb->w; ++x)
            alpha[static_cast<size_t>(y) * argb->w + x] = row[x] >> 24;
    }
    SDL_UnlockSurface(argb.get());
    // Centre the ink, not the line box: a capital letter has no descender, so the line
    // box would sit it visibly high.
    int inkLeft = argb->w, inkRight = -1, inkTop = argb->h, inkBottom = -1;
    // Alpha up to 24 is ignored, so faint edge pixels do not move the centre.
    for (int y = 0; y < argb->h; ++y)
        for (int x = 0; x < argb->w; ++x)
            if (alpha[static_cast<size_t>(y) * argb->w + x] > 24) {
                inkLeft = std::min(inkLeft, x), inkRight = std::max(inkRight, x);
                inkTop = std::min(inkTop, y), inkBottom = std::max(inkBottom, y);
            }
    // Nothing visible, such as a text of spaces.
    if (inkRight < 0) return;
    // The + 1 counts the last pixel in full: ink in columns 3 to 6 has its centre at 5, so for cx
    // = 50 the mask starts at 45.
    float inkCx = (inkLeft + inkRight + 1) / 2.0f, inkCy = (inkTop + inkBottom + 1) / 2.0f;
    int left = static_cast<int>(std::lround(cx - inkCx));
    int top = static_cast<int>(std::lround(cy - inkCy));
    canvas.blendAlphaMask(alpha.data(), argb->w, argb->h, argb->w, left, top, colour);
}

}  // namespace engine

// The renderer's textures: pictures painted near their on-screen size, bitmaps and text,
// each kept in a bounded cache.
#include "platform/render_impl.h"

namespace engine {
using namespace render_detail;

// On failure the result has a null sdl and zero size, which the cache lookups report as nullptr.
// The surface stays the caller's.
Texture Renderer::Impl::makeTexture(SDL_Surface* surface) {
    Texture t;
    if (!surface) return t;
    t.sdl.reset(SDL_CreateTextureFromSurface(sdl, surface));
    if (!t.sdl) return t;
    SDL_SetTextureBlendMode(t.sdl.get(), SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(t.sdl.get(), SDL_ScaleModeLinear);
    t.width = surface->w;
    t.height = surface->h;
    return t;
}

Texture Renderer::Impl::makeTexture(paint::Canvas& canvas) {
    // The surface borrows the canvas's pixels without copying, so the canvas must live until the
    // texture is made. RGBA32 means the byte order R, G, B, A on any machine.
    SurfacePtr s(SDL_CreateRGBSurfaceWithFormatFrom(canvas.bytes().data(), canvas.width(),
                                                    canvas.height(), 32, canvas.width() * 4,
                                                    SDL_PIXELFORMAT_RGBA32));
    return makeTexture(s.get());
}

// Pictures with content (cards, icons, placeholder) keep their proportions and are
// painted at a quarter-step multiple of their natural size near the on-screen size.
const Texture* Renderer::Impl::contentPicture(const std::string& path, const PictureInfo& info,
                                              const ScreenBox& box) {
    float natW = std::max(info.naturalSize.x, 1.0f), natH = std::max(info.naturalSize.y, 1.0f);
    // The larger ratio is used so neither side is painted too small, then rounded up to a quarter.
    // A 130 x 180 box for a 100 x 140 picture gives 1.3, hence 6 quarters and 150 x 210. The 0.01
    // stops a ratio a hair above a step from jumping to the next.
    float ratio = std::max(box.w / natW, box.h / natH);
    float quarters = std::clamp(std::ceil(ratio * 4 - 0.01f), 1.0f, 16.0f);
    int w = std::clamp(static_cast<int>(std::lround(natW * quarters / 4)), 1, maxPaintedSide);
    int h = std::clamp(static_cast<int>(std::lround(natH * quarters / 4)), 1, maxPaintedSide);
    std::string key = path + "@" + std::to_string(static_cast<int>(quarters)) + ":" +
                      std::to_string(w) + "x" + std::to_string(h);
    return cachedPicture(key, [&] {
        switch (info.kind) {
            case PictureKind::cardFace:
                return paint::paintCardFace(info.code, w, h, fonts);
            case PictureKind::cardBack:
                return paint::paintCardBack(w, h, fonts);
            case PictureKind::icon:
                return paint::paintIcon(info.code, w, h, fonts);
            default: {
                // The label is the part after the last slash, or the whole path without one.
                size_t slash = path.rfind('/');
                std::string label = slash == std::string::npos ? path : path.substr(slash + 1);
                return paint::paintPlaceholder(label, w, h, fonts);
            }
        }
    });
}

// Plain shapes are painted at their on-screen size so corners and ring widths stay true.
const Texture* Renderer::Impl::shapePicture(PictureKind kind, const ScreenBox& box,
                                            float radiusPixels) {
    int w = bucketSize(box.w), h = bucketSize(box.h);
    // The painted size differs from the box's, so the radius is scaled along with it; the smaller
    // ratio serves when the sides differ.
    float scaleBack = std::min(w / std::max(box.w, 0.01f), h / std::max(box.h, 0.01f));
    int radius = static_cast<int>(std::lround(std::max(radiusPixels, 0.0f) * scaleBack));
    std::string key = "shape" + std::to_string(static_cast<int>(kind)) + ":" + std::to_string(w) +
                      "x" + std::to_string(h) + "r" + std::to_string(radius);
    return cachedPicture(key, [&] {
        switch (kind) {
            case PictureKind::ring:
                return paint::paintRing(w, h);
            case PictureKind::disc:
                return paint::paintDisc(w, h);
            default:
                return paint::paintRoundedBox(w, h, static_cast<float>(radius));
        }
    });
}

// The bitmap must not be null, as painting dereferences it. The radius is in the bitmap's own
// pixels.
const Texture* Renderer::Impl::bitmapPicture(const std::shared_ptr<const Bitmap>& bitmap,
                                             float radiusPixels) {
    int radius = static_cast<int>(std::lround(std::max(radiusPixels, 0.0f)));
    std::pair key{bitmap.get(), radius};
    // The key holds only an address, which a new bitmap may take over after the old one is freed.
    // The weak pointer then no longer locks to the same object, and the entry is painted afresh.
    if (BitmapTexture* cached = bitmaps.find(key); cached && cached->source.lock() == bitmap)
        return cached->texture.sdl ? &cached->texture : nullptr;
    paint::Canvas canvas = paint::paintBitmap(*bitmap, static_cast<float>(radius));
    BitmapTexture& entry = bitmaps.insert(key, BitmapTexture{bitmap, makeTexture(canvas)});
    return entry.texture.sdl ? &entry.texture : nullptr;
}

const Texture* Renderer::Impl::textTexture(const TextLabel& label, int pixels, int wrap) {
    int align = label.align == TextAlign::left    ? TTF_WRAPPED_ALIGN_LEFT
                : label.align == TextAlign::right ? TTF_WRAPPED_ALIGN_RIGHT
                                                  : TTF_WRAPPED_ALIGN_CENTER;
    // The text comes last, so colons or digits in it cannot be mistaken for the other fields. The
    // colour is left out because the texture is white.
    std::string key = std::to_string(pixels) + (label.bold ? "b" : "r") + std::to_string(wrap) +
                      ":" + std::to_string(align) + ":" + label.text;
    if (Texture* t = texts.find(key)) return t->sdl ? t : nullptr;
    SurfacePtr s = fonts.renderWhite(label.text, pixels, label.bold, wrap, align);
    // An empty text or missing font is stored too, as an empty texture, so it is not rendered
    // again while the entry stays.
    Texture& t = texts.insert(key, makeTexture(s.get()));
    return t.sdl ? &t : nullptr;
}

}  // namespace engine

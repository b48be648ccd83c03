// The insides of the renderer, shared by its translation units: the geometry of an object on
// screen (render_geometry.cpp), the textures made from painted pictures and text
// (render_textures.cpp), the drawing of pictures, panels and labels (render_draw.cpp), and
// the walk of the tree and the frame itself (render.cpp). Only they include it.
#pragma once

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "platform/components.h"
#include "platform/pictures.h"
#include "platform/render.h"
#include "platform/render_cache.h"
#include "platform/render_pictures.h"
#include "platform/render_text.h"

namespace engine {
namespace render_detail {

inline constexpr int maxSide = 8192;
inline constexpr int maxPaintedSide = 2048;     // generated pictures larger than this are stretched
inline constexpr float maxScreenExtent = 1e5f;  // objects beyond this size or offset are not drawn

struct TextureDeleter {
    void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};
struct Texture {
    std::unique_ptr<SDL_Texture, TextureDeleter> sdl;
    int width = 0, height = 0;
};

inline uint8_t toByte(float c) {
    return static_cast<uint8_t>(std::lround(std::clamp(c, 0.0f, 1.0f) * 255));
}

inline Color multiply(Color a, Color b) {
    return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}

// Where an object lands on screen: centre, unsigned size, clockwise angle and mirroring.
struct ScreenBox {
    float cx = 0, cy = 0, w = 0, h = 0;
    double angle = 0;  // degrees clockwise on screen
    bool flipH = false, flipV = false;

    bool drawable() const {
        auto finite = [](float v) { return std::isfinite(v); };
        if (!finite(cx) || !finite(cy) || !finite(w) || !finite(h) || !std::isfinite(angle))
            return false;
        if (w < 0.01f || h < 0.01f) return false;
        return w < maxScreenExtent && h < maxScreenExtent && std::abs(cx) < maxScreenExtent &&
               std::abs(cy) < maxScreenExtent;
    }
    SDL_RendererFlip flip() const {
        int f = (flipH ? SDL_FLIP_HORIZONTAL : 0) | (flipV ? SDL_FLIP_VERTICAL : 0);
        return static_cast<SDL_RendererFlip>(f);
    }
    // A point given in the box's own unrotated, unmirrored pixel offsets from its centre.
    SDL_FPoint toScreen(float ox, float oy) const {
        if (flipH) ox = -ox;
        if (flipV) oy = -oy;
        double rad = angle * std::numbers::pi / 180.0;
        float c = static_cast<float>(std::cos(rad)), s = static_cast<float>(std::sin(rad));
        return {cx + ox * c - oy * s, cy + ox * s + oy * c};
    }
};

// Part of a texture, as fractions of its width and height (top row first).
struct Fraction {
    float x0 = 0, y0 = 0, x1 = 1, y1 = 1;
};

struct DrawState {
    Vec3 position{};
    Vec3 scale{1, 1, 1};
    float rotation = 0;  // degrees counter-clockwise
};

// Generated shapes are painted near their on-screen size; sizes are rounded to 7
// significant bits so a scale animation reuses a few dozen pictures, not one per frame.
int bucketSize(float pixels);

// SDL's software triangles sample the texel at uv * size without clamping, so a
// coordinate of exactly 1 reads past the texture; keep them half a texel inside.
SDL_FPoint insideTexture(float u, float v, int width, int height);

// Cuts a convex polygon to the rectangle [x0, x1] x [y0, y1] (Sutherland-Hodgman),
// carrying texture coordinates along. SDL's software triangles overflow on coordinates far
// outside the target, so nothing unclipped reaches them.
std::vector<SDL_Vertex> clipPolygon(std::vector<SDL_Vertex> polygon, float x0, float y0, float x1,
                                    float y1);

}  // namespace render_detail

struct Renderer::Impl {
    using Texture = render_detail::Texture;
    using ScreenBox = render_detail::ScreenBox;
    using Fraction = render_detail::Fraction;
    using DrawState = render_detail::DrawState;

    SDL_Renderer* sdl = nullptr;
    SDL_Surface* target = nullptr;  // offscreen only
    bool windowed = false;
    FontCache fonts;
    LruCache<std::string, Texture> pictures{256};
    LruCache<std::string, Texture> texts{256};
    struct BitmapTexture {
        std::weak_ptr<const Bitmap> source;  // guards against a reused address
        Texture texture;
    };
    LruCache<std::pair<const Bitmap*, int>, BitmapTexture> bitmaps{64};
    const Camera* camera = nullptr;
    Color background, letterbox;
    mutable std::vector<uint8_t> frame;  // RGBA bytes of the last drawn frame
    mutable int frameWidth = 0, frameHeight = 0;
    mutable bool frameCaptured = false;
    bool frameDrawn = false, framePresented = false;
    int outputW = 1, outputH = 1;  // of the frame being drawn

    ~Impl();

    // Textures (render_textures.cpp).
    Texture makeTexture(SDL_Surface* surface);
    Texture makeTexture(paint::Canvas& canvas);
    // A picture painted once under `key` and kept; used by the textures and the panels.
    template <typename Paint>
    const Texture* cachedPicture(const std::string& key, Paint&& paintIt) {
        if (Texture* t = pictures.find(key)) return t->sdl ? t : nullptr;
        paint::Canvas canvas = paintIt();
        Texture& t = pictures.insert(key, makeTexture(canvas));
        return t.sdl ? &t : nullptr;
    }
    // Pictures with content (cards, icons, placeholder) keep their proportions and are
    // painted at a quarter-step multiple of their natural size near the on-screen size.
    const Texture* contentPicture(const std::string& path, const PictureInfo& info,
                                  const ScreenBox& box);
    // Plain shapes are painted at their on-screen size so corners and ring widths stay true.
    const Texture* shapePicture(PictureKind kind, const ScreenBox& box, float radiusPixels);
    const Texture* bitmapPicture(const std::shared_ptr<const Bitmap>& bitmap, float radiusPixels);
    const Texture* textTexture(const TextLabel& label, int pixels, int wrap);

    // Drawing (render_draw.cpp).
    // Halves the triangle at its longest edge until its doubled area is at most `largest`.
    static void splitTriangle(const SDL_Vertex& a, const SDL_Vertex& b, const SDL_Vertex& c,
                              double largest, std::vector<SDL_Vertex>& out, int depth);
    // Draws convex polygons (as fans) of the texture, each clipped to the output first.
    void drawPolygons(SDL_Texture* texture, const std::vector<std::vector<SDL_Vertex>>& polygons);
    void setColour(SDL_Texture* t, Color c);
    void drawPart(const Texture& tex, const ScreenBox& box, Fraction part, Color colour);
    // A sweep of `amount` turns from twelve o'clock, as a triangle fan over the texture.
    void drawRadial(const Texture& tex, const ScreenBox& box, float amount, bool clockwise,
                    Color colour);
    void drawFilled(const Texture& tex, const ScreenBox& box, const Image& image, Color colour);
    // An upright rounded box as nine pieces on whole pixels: four corners cut from one
    // painted disc and three plain rectangles, so any size costs the same and nothing
    // overlaps (overlaps would blend twice at the seams).
    void drawUprightRoundedBox(const ScreenBox& box, float radius, Color c);
    void drawPanel(const Panel& panel, const ScreenBox& box, float pixelsPerUnit, Color dim);
    void drawImage(const Image& image, const GameObject& o, const ScreenBox& box, float unitPixels,
                   Color dim);
    const Texture* imageTexture(const Image& image, const GameObject& o, const ScreenBox& box,
                                float unitPixels);
    void drawText(const TextLabel& label, const ScreenBox& box, float unitPixels, Color dim);

    // The tree and the frame (render.cpp).
    ScreenBox boxOf(const GameObject& o, const DrawState& s) const;
    void drawObject(const GameObject& o, DrawState parent, bool isRoot);
    void drawOwnGraphics(const GameObject& o, const DrawState& s);
    void clear(const Camera& cam);
    static SDL_Rect layoutRect(const Camera& cam);
    bool captureFrame() const;
};

}  // namespace engine

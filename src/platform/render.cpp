#include "platform/render.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "platform/components.h"
#include "platform/log.h"
#include "platform/pictures.h"
#include "platform/render_cache.h"
#include "platform/render_pictures.h"
#include "platform/render_text.h"

namespace engine {
namespace {

constexpr int maxSide = 8192;
constexpr int maxPaintedSide = 2048;     // generated pictures larger than this are stretched
constexpr float maxScreenExtent = 1e5f;  // objects beyond this size or offset are not drawn

struct TextureDeleter {
    void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};
struct Texture {
    std::unique_ptr<SDL_Texture, TextureDeleter> sdl;
    int width = 0, height = 0;
};

uint8_t toByte(float c) {
    return static_cast<uint8_t>(std::lround(std::clamp(c, 0.0f, 1.0f) * 255));
}

Color multiply(Color a, Color b) {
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

// Generated shapes are painted near their on-screen size; sizes are rounded to 7
// significant bits so a scale animation reuses a few dozen pictures, not one per frame.
int bucketSize(float pixels) {
    int n = std::clamp(static_cast<int>(std::lround(pixels)), 1, maxPaintedSide);
    if (n <= 128) return n;
    int step = 1 << (static_cast<int>(std::log2(n)) - 6);
    return (n + step / 2) / step * step;
}

// SDL's software triangles sample the texel at uv * size without clamping, so a
// coordinate of exactly 1 reads past the texture; keep them half a texel inside.
SDL_FPoint insideTexture(float u, float v, int width, int height) {
    float mu = 0.5f / std::max(width, 1), mv = 0.5f / std::max(height, 1);
    return {std::clamp(u, mu, 1 - mu), std::clamp(v, mv, 1 - mv)};
}

// Cuts a convex polygon to the rectangle [x0, x1] x [y0, y1] (Sutherland-Hodgman),
// carrying texture coordinates along. SDL's software triangles overflow on coordinates far
// outside the target, so nothing unclipped reaches them.
std::vector<SDL_Vertex> clipPolygon(std::vector<SDL_Vertex> polygon, float x0, float y0, float x1,
                                    float y1) {
    auto clipEdge = [&](auto inside, auto cross) {
        std::vector<SDL_Vertex> out;
        for (size_t i = 0; i < polygon.size(); ++i) {
            const SDL_Vertex& a = polygon[i];
            const SDL_Vertex& b = polygon[(i + 1) % polygon.size()];
            bool ina = inside(a), inb = inside(b);
            if (ina) out.push_back(a);
            if (ina != inb) {
                float t = cross(a, b);
                SDL_Vertex v = a;
                v.position = {a.position.x + (b.position.x - a.position.x) * t,
                              a.position.y + (b.position.y - a.position.y) * t};
                v.tex_coord = {a.tex_coord.x + (b.tex_coord.x - a.tex_coord.x) * t,
                               a.tex_coord.y + (b.tex_coord.y - a.tex_coord.y) * t};
                out.push_back(v);
            }
        }
        polygon = std::move(out);
    };
    auto along = [](float from, float to, float at) { return (at - from) / (to - from); };
    clipEdge([&](const SDL_Vertex& v) { return v.position.x >= x0; },
             [&](const SDL_Vertex& a, const SDL_Vertex& b) {
                 return along(a.position.x, b.position.x, x0);
             });
    clipEdge([&](const SDL_Vertex& v) { return v.position.x <= x1; },
             [&](const SDL_Vertex& a, const SDL_Vertex& b) {
                 return along(a.position.x, b.position.x, x1);
             });
    clipEdge([&](const SDL_Vertex& v) { return v.position.y >= y0; },
             [&](const SDL_Vertex& a, const SDL_Vertex& b) {
                 return along(a.position.y, b.position.y, y0);
             });
    clipEdge([&](const SDL_Vertex& v) { return v.position.y <= y1; },
             [&](const SDL_Vertex& a, const SDL_Vertex& b) {
                 return along(a.position.y, b.position.y, y1);
             });
    return polygon;
}

struct DrawState {
    Vec3 position{};
    Vec3 scale{1, 1, 1};
    float rotation = 0;  // degrees counter-clockwise
};

}  // namespace

struct Renderer::Impl {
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

    ~Impl() {
        pictures.clear();
        texts.clear();
        bitmaps.clear();
        if (sdl) SDL_DestroyRenderer(sdl);
        if (target) SDL_FreeSurface(target);
    }

    // ---- textures

    Texture makeTexture(SDL_Surface* surface) {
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

    Texture makeTexture(paint::Canvas& canvas) {
        SurfacePtr s(SDL_CreateRGBSurfaceWithFormatFrom(canvas.bytes().data(), canvas.width(),
                                                        canvas.height(), 32, canvas.width() * 4,
                                                        SDL_PIXELFORMAT_RGBA32));
        return makeTexture(s.get());
    }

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
                                  const ScreenBox& box) {
        float natW = std::max(info.naturalSize.x, 1.0f), natH = std::max(info.naturalSize.y, 1.0f);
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
                    size_t slash = path.rfind('/');
                    std::string label = slash == std::string::npos ? path : path.substr(slash + 1);
                    return paint::paintPlaceholder(label, w, h, fonts);
                }
            }
        });
    }

    // Plain shapes are painted at their on-screen size so corners and ring widths stay true.
    const Texture* shapePicture(PictureKind kind, const ScreenBox& box, float radiusPixels) {
        int w = bucketSize(box.w), h = bucketSize(box.h);
        float scaleBack = std::min(w / std::max(box.w, 0.01f), h / std::max(box.h, 0.01f));
        int radius = static_cast<int>(std::lround(std::max(radiusPixels, 0.0f) * scaleBack));
        std::string key = "shape" + std::to_string(static_cast<int>(kind)) + ":" +
                          std::to_string(w) + "x" + std::to_string(h) + "r" +
                          std::to_string(radius);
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

    const Texture* bitmapPicture(const std::shared_ptr<const Bitmap>& bitmap, float radiusPixels) {
        int radius = static_cast<int>(std::lround(std::max(radiusPixels, 0.0f)));
        std::pair key{bitmap.get(), radius};
        if (BitmapTexture* cached = bitmaps.find(key); cached && cached->source.lock() == bitmap)
            return cached->texture.sdl ? &cached->texture : nullptr;
        paint::Canvas canvas = paint::paintBitmap(*bitmap, static_cast<float>(radius));
        BitmapTexture& entry = bitmaps.insert(key, BitmapTexture{bitmap, makeTexture(canvas)});
        return entry.texture.sdl ? &entry.texture : nullptr;
    }

    const Texture* textTexture(const TextLabel& label, int pixels, int wrap) {
        int align = label.align == TextAlign::left    ? TTF_WRAPPED_ALIGN_LEFT
                    : label.align == TextAlign::right ? TTF_WRAPPED_ALIGN_RIGHT
                                                      : TTF_WRAPPED_ALIGN_CENTER;
        std::string key = std::to_string(pixels) + (label.bold ? "b" : "r") + std::to_string(wrap) +
                          ":" + std::to_string(align) + ":" + label.text;
        if (Texture* t = texts.find(key)) return t->sdl ? t : nullptr;
        SurfacePtr s = fonts.renderWhite(label.text, pixels, label.bold, wrap, align);
        Texture& t = texts.insert(key, makeTexture(s.get()));
        return t.sdl ? &t : nullptr;
    }

    // ---- drawing primitives

    int outputW = 1, outputH = 1;  // of the frame being drawn

    // Halves the triangle at its longest edge until its doubled area is at most `largest`.
    static void splitTriangle(const SDL_Vertex& a, const SDL_Vertex& b, const SDL_Vertex& c,
                              double largest, std::vector<SDL_Vertex>& out, int depth) {
        double cross = std::abs(
            static_cast<double>(b.position.x - a.position.x) * (c.position.y - a.position.y) -
            static_cast<double>(b.position.y - a.position.y) * (c.position.x - a.position.x));
        if (cross <= largest || depth > 24) {
            out.insert(out.end(), {a, b, c});
            return;
        }
        auto length = [](const SDL_Vertex& p, const SDL_Vertex& q) {
            return std::hypot(p.position.x - q.position.x, p.position.y - q.position.y);
        };
        auto middle = [](const SDL_Vertex& p, const SDL_Vertex& q) {
            SDL_Vertex m = p;
            m.position = {(p.position.x + q.position.x) / 2, (p.position.y + q.position.y) / 2};
            m.tex_coord = {(p.tex_coord.x + q.tex_coord.x) / 2,
                           (p.tex_coord.y + q.tex_coord.y) / 2};
            return m;
        };
        float ab = length(a, b), bc = length(b, c), ca = length(c, a);
        if (ab >= bc && ab >= ca) {
            SDL_Vertex m = middle(a, b);
            splitTriangle(a, m, c, largest, out, depth + 1);
            splitTriangle(m, b, c, largest, out, depth + 1);
        } else if (bc >= ca) {
            SDL_Vertex m = middle(b, c);
            splitTriangle(a, b, m, largest, out, depth + 1);
            splitTriangle(a, m, c, largest, out, depth + 1);
        } else {
            SDL_Vertex m = middle(c, a);
            splitTriangle(a, b, m, largest, out, depth + 1);
            splitTriangle(m, b, c, largest, out, depth + 1);
        }
    }

    // Draws convex polygons (as fans) of the texture, each clipped to the output first.
    void drawPolygons(SDL_Texture* texture, const std::vector<std::vector<SDL_Vertex>>& polygons) {
        int w = 0, h = 0;
        SDL_QueryTexture(texture, nullptr, nullptr, &w, &h);
        // SDL's software triangles multiply a texel coordinate by the triangle's doubled
        // area (in half pixels, so 4x) in 32-bit integers; keep that product well below 2^31.
        double largestCross = static_cast<double>(1 << 29) / (4.0 * std::max({w, h, 1}));
        std::vector<SDL_Vertex> triangles;
        for (const auto& polygon : polygons) {
            auto clipped = clipPolygon(polygon, -2, -2, outputW + 2.0f, outputH + 2.0f);
            for (size_t i = 1; i + 1 < clipped.size(); ++i)
                splitTriangle(clipped[0], clipped[i], clipped[i + 1], largestCross, triangles, 0);
        }
        if (triangles.empty()) return;
        SDL_SetTextureColorMod(texture, 255, 255, 255);
        SDL_SetTextureAlphaMod(texture, 255);
        SDL_RenderGeometry(sdl, texture, triangles.data(), static_cast<int>(triangles.size()),
                           nullptr, 0);
    }

    void setColour(SDL_Texture* t, Color c) {
        SDL_SetTextureColorMod(t, toByte(c.r), toByte(c.g), toByte(c.b));
        SDL_SetTextureAlphaMod(t, toByte(c.a));
    }

    void drawPart(const Texture& tex, const ScreenBox& box, Fraction part, Color colour) {
        float sw = box.w * (part.x1 - part.x0), sh = box.h * (part.y1 - part.y0);
        if (sw < 0.01f || sh < 0.01f) return;
        float ox = -box.w / 2 + box.w * (part.x0 + part.x1) / 2;
        float oy = -box.h / 2 + box.h * (part.y0 + part.y1) / 2;
        SDL_FPoint centre = box.toScreen(ox, oy);
        SDL_Rect src{static_cast<int>(std::lround(part.x0 * tex.width)),
                     static_cast<int>(std::lround(part.y0 * tex.height)), 0, 0};
        src.w = std::max(1, static_cast<int>(std::lround(part.x1 * tex.width)) - src.x);
        src.h = std::max(1, static_cast<int>(std::lround(part.y1 * tex.height)) - src.y);
        SDL_FRect dst{centre.x - sw / 2, centre.y - sh / 2, sw, sh};
        setColour(tex.sdl.get(), colour);
        if (box.angle == 0 && !box.flipH && !box.flipV) {
            SDL_RenderCopyF(sdl, tex.sdl.get(), &src, &dst);
            return;
        }
        // The software renderer turns and mirrors through a temporary surface as large as
        // the destination; beyond a modest size, two textured triangles do it without one.
        if (sw <= maxPaintedSide && sh <= maxPaintedSide) {
            SDL_RenderCopyExF(sdl, tex.sdl.get(), &src, &dst, box.angle, nullptr, box.flip());
            return;
        }
        SDL_Color c{toByte(colour.r), toByte(colour.g), toByte(colour.b), toByte(colour.a)};
        auto corner = [&](float fx, float fy) {
            float ox = -box.w / 2 + box.w * fx, oy = -box.h / 2 + box.h * fy;
            return SDL_Vertex{box.toScreen(ox, oy), c,
                              insideTexture(fx, fy, tex.width, tex.height)};
        };
        drawPolygons(tex.sdl.get(), {{corner(part.x0, part.y0), corner(part.x1, part.y0),
                                      corner(part.x1, part.y1), corner(part.x0, part.y1)}});
    }

    // A sweep of `amount` turns from twelve o'clock, as a triangle fan over the texture.
    void drawRadial(const Texture& tex, const ScreenBox& box, float amount, bool clockwise,
                    Color colour) {
        amount = std::clamp(amount, 0.0f, 1.0f);
        if (amount <= 0) return;
        constexpr float turn = 2 * std::numbers::pi_v<float>;
        float sweep = amount * turn;
        // The fan's outline is straight between the rectangle's corners, so those angles
        // (measured clockwise from straight up) and the sweep's end are all the points needed.
        float corner = std::atan2(box.w / 2, box.h / 2);
        std::vector<float> angles{0};
        for (float a : {corner, turn / 2 - corner, turn / 2 + corner, turn - corner})
            if (a < sweep) angles.push_back(a);
        angles.push_back(sweep);
        SDL_Color c{toByte(colour.r), toByte(colour.g), toByte(colour.b), toByte(colour.a)};
        auto vertexAt = [&](float angle) {
            float dx = std::sin(angle), dy = -std::cos(angle);
            if (!clockwise) dx = -dx;
            float t = std::min(std::abs(dx) > 1e-6f ? box.w / 2 / std::abs(dx) : 1e9f,
                               std::abs(dy) > 1e-6f ? box.h / 2 / std::abs(dy) : 1e9f);
            float ox = dx * t, oy = dy * t;
            return SDL_Vertex{
                box.toScreen(ox, oy), c,
                insideTexture(0.5f + ox / box.w, 0.5f + oy / box.h, tex.width, tex.height)};
        };
        SDL_Vertex centre{box.toScreen(0, 0), c, {0.5f, 0.5f}};
        std::vector<std::vector<SDL_Vertex>> wedges;
        for (size_t i = 0; i + 1 < angles.size(); ++i)
            if (angles[i + 1] - angles[i] >= 1e-6f)
                wedges.push_back({centre, vertexAt(angles[i]), vertexAt(angles[i + 1])});
        drawPolygons(tex.sdl.get(), wedges);
    }

    void drawFilled(const Texture& tex, const ScreenBox& box, const Image& image, Color colour) {
        float amount =
            std::clamp(std::isfinite(image.fillAmount) ? image.fillAmount : 1.0f, 0.0f, 1.0f);
        switch (image.fillMethod) {
            case FillMethod::none:
                drawPart(tex, box, {}, colour);
                break;
            case FillMethod::horizontal:
                drawPart(tex, box, {0, 0, amount, 1}, colour);
                break;
            case FillMethod::vertical:
                drawPart(tex, box, {0, 1 - amount, 1, 1}, colour);
                break;
            case FillMethod::radial:
                drawRadial(tex, box, amount, image.fillClockwise, colour);
                break;
        }
    }

    // ---- components

    // An upright rounded box as nine pieces on whole pixels: four corners cut from one
    // painted disc and three plain rectangles, so any size costs the same and nothing
    // overlaps (overlaps would blend twice at the seams).
    void drawUprightRoundedBox(const ScreenBox& box, float radius, Color c) {
        int x0 = static_cast<int>(std::lround(box.cx - box.w / 2));
        int x1 = static_cast<int>(std::lround(box.cx + box.w / 2));
        int y0 = static_cast<int>(std::lround(box.cy - box.h / 2));
        int y1 = static_cast<int>(std::lround(box.cy + box.h / 2));
        int r = std::min({static_cast<int>(std::lround(std::max(radius, 0.0f))), (x1 - x0) / 2,
                          (y1 - y0) / 2, maxPaintedSide / 2});
        SDL_SetRenderDrawColor(sdl, toByte(c.r), toByte(c.g), toByte(c.b), toByte(c.a));
        std::vector<SDL_Rect> rects{{x0 + r, y0, x1 - x0 - 2 * r, y1 - y0},
                                    {x0, y0 + r, r, y1 - y0 - 2 * r},
                                    {x1 - r, y0 + r, r, y1 - y0 - 2 * r}};
        for (const SDL_Rect& rect : rects)
            if (rect.w > 0 && rect.h > 0) SDL_RenderFillRect(sdl, &rect);
        if (r <= 0) return;
        std::string key = "corner" + std::to_string(r);
        const Texture* disc = cachedPicture(
            key, [&] { return paint::paintRoundedBox(2 * r, 2 * r, static_cast<float>(r)); });
        if (!disc) return;
        setColour(disc->sdl.get(), c);
        const SDL_Rect corners[] = {{0, 0, r, r}, {r, 0, r, r}, {0, r, r, r}, {r, r, r, r}};
        const SDL_Rect places[] = {
            {x0, y0, r, r}, {x1 - r, y0, r, r}, {x0, y1 - r, r, r}, {x1 - r, y1 - r, r, r}};
        for (int i = 0; i < 4; ++i) SDL_RenderCopy(sdl, disc->sdl.get(), &corners[i], &places[i]);
    }

    void drawPanel(const Panel& panel, const ScreenBox& box, float pixelsPerUnit, Color dim) {
        Color c = multiply(panel.color, dim);
        if (c.a <= 0) return;
        float radius = panel.cornerRadius * pixelsPerUnit;
        if (box.angle == 0) {
            drawUprightRoundedBox(box, radius, c);
            return;
        }
        if (const Texture* t = shapePicture(PictureKind::roundedBox, box, radius))
            drawPart(*t, box, {}, c);
    }

    void drawImage(const Image& image, const GameObject& o, const ScreenBox& box, float unitPixels,
                   Color dim) {
        Color colour = multiply(image.tint, dim);
        if (colour.a <= 0) return;
        if (!image.bitmap && image.fillMethod == FillMethod::none && box.angle == 0 &&
            describePicture(image.picturePath()).kind == PictureKind::roundedBox) {
            float radius = image.cornerRadius > 0 ? image.cornerRadius * unitPixels
                                                  : std::min(box.w, box.h) * 0.2f;
            drawUprightRoundedBox(box, radius, colour);
            return;
        }
        if (const Texture* t = imageTexture(image, o, box, unitPixels))
            drawFilled(*t, box, image, colour);
    }

    const Texture* imageTexture(const Image& image, const GameObject& o, const ScreenBox& box,
                                float unitPixels) {
        float radius = image.cornerRadius * unitPixels;
        const auto& bitmap = image.bitmap;
        if (bitmap && bitmap->width > 0 && bitmap->height > 0 && bitmap->width <= maxSide &&
            bitmap->height <= maxSide &&
            bitmap->rgba.size() >= static_cast<size_t>(bitmap->width) * bitmap->height * 4) {
            float perPixel = bitmap->width / std::max(box.w, 0.01f);
            return bitmapPicture(bitmap, radius * perPixel);
        }
        PictureInfo info = describePicture(image.picturePath());
        switch (info.kind) {
            case PictureKind::ring:
            case PictureKind::disc:
                return shapePicture(info.kind, box, 0);
            case PictureKind::roundedBox:
                if (image.cornerRadius <= 0) radius = std::min(box.w, box.h) * 0.2f;
                return shapePicture(info.kind, box, radius);
            case PictureKind::unknown:
                // The placeholder takes the object's proportions so its label reads straight.
                info.naturalSize = {std::abs(o.size().x), std::abs(o.size().y)};
                return contentPicture(image.picturePath(), info, box);
            default:
                return contentPicture(image.picturePath(), info, box);
        }
    }

    void drawText(const TextLabel& label, const ScreenBox& box, float unitPixels, Color dim) {
        if (label.text.empty()) return;
        Color colour = multiply(label.color, dim);
        if (colour.a <= 0) return;
        float size = label.fontSize * unitPixels;
        if (!std::isfinite(size) || size < 1) return;
        int pixels = std::min(static_cast<int>(std::lround(size)), FontCache::maxPixels);
        int wrap = box.w >= 1 && box.w < maxSide ? static_cast<int>(box.w) : 0;
        const Texture* t = textTexture(label, pixels, wrap);
        if (!t) return;
        float ox = 0;
        if (label.align == TextAlign::left) ox = -box.w / 2 + t->width / 2.0f;
        if (label.align == TextAlign::right) ox = box.w / 2 - t->width / 2.0f;
        SDL_FPoint centre = box.toScreen(ox, 0);
        ScreenBox textBox = box;
        textBox.cx = centre.x, textBox.cy = centre.y;
        textBox.w = static_cast<float>(t->width), textBox.h = static_cast<float>(t->height);
        drawPart(*t, textBox, {}, colour);
    }

    // ---- the tree

    ScreenBox boxOf(const GameObject& o, const DrawState& s) const {
        Vec2 centre = camera->worldToScreen({s.position.x, s.position.y});
        float ppu = camera->pixelsPerUnit();
        ScreenBox box;
        box.cx = centre.x, box.cy = centre.y;
        box.w = std::abs(o.size().x * s.scale.x) * ppu;
        box.h = std::abs(o.size().y * s.scale.y) * ppu;
        box.angle = -s.rotation;
        box.flipH = s.scale.x < 0, box.flipV = s.scale.y < 0;
        return box;
    }

    void drawObject(const GameObject& o, DrawState parent, bool isRoot) {
        if (!o.activeSelf()) return;
        DrawState s;
        if (isRoot) {
            s = {o.localPosition(), o.localScale(), o.rotation()};
        } else {
            s.position = parent.position + scaled(o.localPosition(), parent.scale);
            s.scale = scaled(o.localScale(), parent.scale);
            s.rotation = parent.rotation + o.rotation();
        }
        drawOwnGraphics(o, s);
        for (const auto& child : o.children())
            if (child) drawObject(*child, s, false);
    }

    void drawOwnGraphics(const GameObject& o, const DrawState& s) {
        ScreenBox box = boxOf(o, s);
        if (!box.drawable()) return;
        const Button* button = o.get<Button>();
        Color dim = button && !button->interactable ? Color{0.7f, 0.7f, 0.7f, 0.6f} : Color{};
        float ppu = camera->pixelsPerUnit();
        float unitPixels = ppu * std::max(std::abs(s.scale.x), std::abs(s.scale.y));
        if (const Panel* panel = o.get<Panel>()) drawPanel(*panel, box, unitPixels, dim);
        if (const Image* image = o.get<Image>()) drawImage(*image, o, box, unitPixels, dim);
        if (const TextLabel* label = o.get<TextLabel>())
            drawText(*label, box, ppu * std::abs(s.scale.y), dim);
    }

    void clear(const Camera& cam) {
        SDL_RenderSetClipRect(sdl, nullptr);
        SDL_SetRenderDrawBlendMode(sdl, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(sdl, toByte(letterbox.r), toByte(letterbox.g), toByte(letterbox.b),
                               255);
        SDL_RenderClear(sdl);
        SDL_Rect layout = layoutRect(cam);
        SDL_SetRenderDrawColor(sdl, toByte(background.r), toByte(background.g),
                               toByte(background.b), 255);
        SDL_RenderFillRect(sdl, &layout);
        SDL_RenderSetClipRect(sdl, &layout);
        SDL_SetRenderDrawBlendMode(sdl, SDL_BLENDMODE_BLEND);
    }

    static SDL_Rect layoutRect(const Camera& cam) {
        Vec2 topLeft = cam.worldToScreen({-Camera::layoutWidth / 2, Camera::layoutHeight / 2});
        Vec2 bottomRight = cam.worldToScreen({Camera::layoutWidth / 2, -Camera::layoutHeight / 2});
        int x0 = static_cast<int>(std::lround(topLeft.x)),
            y0 = static_cast<int>(std::lround(topLeft.y));
        int x1 = static_cast<int>(std::lround(bottomRight.x)),
            y1 = static_cast<int>(std::lround(bottomRight.y));
        return {x0, y0, std::max(x1 - x0, 1), std::max(y1 - y0, 1)};
    }

    bool captureFrame() const {
        if (frameCaptured) return true;
        if (!frameDrawn || framePresented) return false;
        int w = 0, h = 0;
        if (SDL_GetRendererOutputSize(sdl, &w, &h) != 0 || w <= 0 || h <= 0) return false;
        frame.assign(static_cast<size_t>(w) * h * 4, 0);
        // Reading the whole target needs the clip rectangle off.
        SDL_Rect clip;
        SDL_RenderGetClipRect(sdl, &clip);
        bool clipped = SDL_RenderIsClipEnabled(sdl);
        SDL_RenderSetClipRect(sdl, nullptr);
        int rc = SDL_RenderReadPixels(sdl, nullptr, SDL_PIXELFORMAT_RGBA32, frame.data(), w * 4);
        if (clipped) SDL_RenderSetClipRect(sdl, &clip);
        if (rc != 0) {
            logError(std::string("cannot read the frame: ") + SDL_GetError());
            return false;
        }
        frameWidth = w, frameHeight = h;
        frameCaptured = true;
        return true;
    }
};

Renderer::Renderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Renderer::~Renderer() = default;

std::unique_ptr<Renderer> Renderer::createOffscreen(int width, int height) {
    width = std::clamp(width, 1, maxSide);
    height = std::clamp(height, 1, maxSide);
    auto impl = std::make_unique<Impl>();
    impl->target = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (impl->target) impl->sdl = SDL_CreateSoftwareRenderer(impl->target);
    if (!impl->sdl) {
        logError(std::string("cannot make an offscreen renderer: ") + SDL_GetError());
        return nullptr;
    }
    return std::unique_ptr<Renderer>(new Renderer(std::move(impl)));
}

std::unique_ptr<Renderer> Renderer::createForWindow(SDL_Window* window) {
    if (!window) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->windowed = true;
    impl->sdl =
        SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!impl->sdl) impl->sdl = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!impl->sdl) {
        logError(std::string("cannot make a window renderer: ") + SDL_GetError());
        return nullptr;
    }
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(impl->sdl, &info) == 0) logInfo(std::string("renderer: ") + info.name);
    return std::unique_ptr<Renderer>(new Renderer(std::move(impl)));
}

int Renderer::outputWidth() const {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(impl_->sdl, &w, &h);
    return w;
}

int Renderer::outputHeight() const {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(impl_->sdl, &w, &h);
    return h;
}

void Renderer::draw(GameObject& root, const Camera& camera) {
    Impl& d = *impl_;
    d.camera = &camera;
    d.background = background;
    d.letterbox = letterbox;
    if (SDL_GetRendererOutputSize(d.sdl, &d.outputW, &d.outputH) != 0) return;
    d.clear(camera);
    d.drawObject(root, {}, true);
    d.camera = nullptr;
    d.frameDrawn = true;
    d.framePresented = false;
    d.frameCaptured = false;
}

bool Renderer::savePng(const std::string& path) {
    if (!impl_->captureFrame()) {
        logError("no frame to save as " + path);
        return false;
    }
    SurfacePtr s(SDL_CreateRGBSurfaceWithFormatFrom(impl_->frame.data(), impl_->frameWidth,
                                                    impl_->frameHeight, 32, impl_->frameWidth * 4,
                                                    SDL_PIXELFORMAT_RGBA32));
    if (!s || IMG_SavePNG(s.get(), path.c_str()) != 0) {
        logError("cannot write " + path + ": " + IMG_GetError());
        return false;
    }
    return true;
}

Color Renderer::pixelAt(int x, int y) const {
    if (!impl_->captureFrame()) return {0, 0, 0, 0};
    if (x < 0 || y < 0 || x >= impl_->frameWidth || y >= impl_->frameHeight) return {0, 0, 0, 0};
    const uint8_t* p = &impl_->frame[(static_cast<size_t>(y) * impl_->frameWidth + x) * 4];
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}

void Renderer::present() {
    if (!impl_->windowed) return;
    SDL_RenderPresent(impl_->sdl);
    // What the window's back buffer holds after presenting is undefined.
    if (!impl_->frameCaptured) impl_->framePresented = true;
}

}  // namespace engine

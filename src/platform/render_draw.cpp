// The renderer's drawing: textured polygons clipped to the output, partial and radial
// fills, rounded panels, pictures and labels.
#include "platform/render_impl.h"

namespace engine {
using namespace render_detail;

// Halves the triangle at its longest edge until its doubled area is at most `largest`.
void Renderer::Impl::splitTriangle(const SDL_Vertex& a, const SDL_Vertex& b, const SDL_Vertex& c,
                                   double largest, std::vector<SDL_Vertex>& out, int depth) {
    // Each split halves this value, so the number of levels follows from it: 1,000,000 against a
    // limit of 262,144 takes two levels and yields four triangles. The depth limit bounds the
    // recursion in any case.
    double cross =
        std::abs(static_cast<double>(b.position.x - a.position.x) * (c.position.y - a.position.y) -
                 static_cast<double>(b.position.y - a.position.y) * (c.position.x - a.position.x));
    if (cross <= largest || depth > 24) {
        out.insert(out.end(), {a, b, c});
        return;
    }
    auto length = [](const SDL_Vertex& p, const SDL_Vertex& q) {
        return std::hypot(p.position.x - q.position.x, p.position.y - q.position.y);
    };
    auto middle = [](const SDL_Vertex& p, const SDL_Vertex& q) {
        // Only position and texture coordinates are averaged. The colour is copied from p, which
        // is enough because the callers give all the vertices of a polygon the same colour.
        SDL_Vertex m = p;
        m.position = {(p.position.x + q.position.x) / 2, (p.position.y + q.position.y) / 2};
        m.tex_coord = {(p.tex_coord.x + q.tex_coord.x) / 2, (p.tex_coord.y + q.tex_coord.y) / 2};
        return m;
    };
    float ab = length(a, b), bc = length(b, c), ca = length(c, a);
    // Cutting the longest edge keeps the pieces from turning into ever thinner slivers.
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
void Renderer::Impl::drawPolygons(SDL_Texture* texture,
                                  const std::vector<std::vector<SDL_Vertex>>& polygons) {
    int w = 0, h = 0;
    SDL_QueryTexture(texture, nullptr, nullptr, &w, &h);
    // SDL's software triangles multiply a texel coordinate by the triangle's doubled
    // area (in half pixels, so 4x) in 32-bit integers; keep that product well below 2^31.
    double largestCross = static_cast<double>(1 << 29) / (4.0 * std::max({w, h, 1}));
    std::vector<SDL_Vertex> triangles;
    for (const auto& polygon : polygons) {
        // The margin of two pixels puts the cut edges outside the visible output. outputW and
        // outputH are those that draw() stored for this frame.
        auto clipped = clipPolygon(polygon, -2, -2, outputW + 2.0f, outputH + 2.0f);
        for (size_t i = 1; i + 1 < clipped.size(); ++i)
            splitTriangle(clipped[0], clipped[i], clipped[i + 1], largestCross, triangles, 0);
    }
    if (triangles.empty()) return;
    // The tint is already in the vertex colours. The texture may still carry modulation from
    // setColour, as it does when drawPart comes here, and the colour would then be applied twice.
    SDL_SetTextureColorMod(texture, 255, 255, 255);
    SDL_SetTextureAlphaMod(texture, 255);
    SDL_RenderGeometry(sdl, texture, triangles.data(), static_cast<int>(triangles.size()), nullptr,
                       0);
}

// The modulation stays on the texture after the call, and cached textures are shared between
// objects, so each path that copies a texture has to set its colour first.
void Renderer::Impl::setColour(SDL_Texture* t, Color c) {
    SDL_SetTextureColorMod(t, toByte(c.r), toByte(c.g), toByte(c.b));
    SDL_SetTextureAlphaMod(t, toByte(c.a));
}

void Renderer::Impl::drawPart(const Texture& tex, const ScreenBox& box, Fraction part,
                              Color colour) {
    float sw = box.w * (part.x1 - part.x0), sh = box.h * (part.y1 - part.y0);
    if (sw < 0.01f || sh < 0.01f) return;
    // The offset from the box centre to the centre of the part. With a box 200 wide and a part
    // from 0 to 0.25, sw is 50 and ox is -100 + 25 = -75, the middle of the left quarter. toScreen
    // then places that point, so a part of a turned box stays where it belongs within the picture.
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
    // Takes fractions of the whole box, not of the part, so the same pair serves as position and
    // as texture coordinate.
    auto corner = [&](float fx, float fy) {
        float ox = -box.w / 2 + box.w * fx, oy = -box.h / 2 + box.h * fy;
        return SDL_Vertex{box.toScreen(ox, oy), c, insideTexture(fx, fy, tex.width, tex.height)};
    };
    drawPolygons(tex.sdl.get(), {{corner(part.x0, part.y0), corner(part.x1, part.y0),
                                  corner(part.x1, part.y1), corner(part.x0, part.y1)}});
}

// A sweep of `amount` turns from twelve o'clock, as a triangle fan over the texture.
void Renderer::Impl::drawRadial(const Texture& tex, const ScreenBox& box, float amount,
                                bool clockwise, Color colour) {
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
        // Angle 0 points up, which is negative y on screen. Mirroring x alone makes the sweep run
        // anticlockwise, and the corner angles still fit because the rectangle is symmetric.
        float dx = std::sin(angle), dy = -std::cos(angle);
        if (!clockwise) dx = -dx;
        // Stretches the ray until it meets the nearer pair of sides. The 1e9 stands for sides the
        // ray runs parallel to; sine and cosine are never both near zero, so the other term
        // decides.
        float t = std::min(std::abs(dx) > 1e-6f ? box.w / 2 / std::abs(dx) : 1e9f,
                           std::abs(dy) > 1e-6f ? box.h / 2 / std::abs(dy) : 1e9f);
        float ox = dx * t, oy = dy * t;
        // Texture coordinates come from the offset before toScreen, so the picture turns and
        // mirrors together with the box.
        return SDL_Vertex{
            box.toScreen(ox, oy), c,
            insideTexture(0.5f + ox / box.w, 0.5f + oy / box.h, tex.width, tex.height)};
    };
    SDL_Vertex centre{box.toScreen(0, 0), c, {0.5f, 0.5f}};
    std::vector<std::vector<SDL_Vertex>> wedges;
    // Each wedge is passed on as its own triangle, because clipPolygon needs convex input and a
    // sweep of more than half a turn is not convex. Wedges of almost no angle, as when the sweep
    // ends just past a corner, are dropped.
    for (size_t i = 0; i + 1 < angles.size(); ++i)
        if (angles[i + 1] - angles[i] >= 1e-6f)
            wedges.push_back({centre, vertexAt(angles[i]), vertexAt(angles[i + 1])});
    drawPolygons(tex.sdl.get(), wedges);
}

void Renderer::Impl::drawFilled(const Texture& tex, const ScreenBox& box, const Image& image,
                                Color colour) {
    // A NaN would pass through clamp unchanged, so any non-finite amount is first replaced by 1
    // and draws the full picture.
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
            // Fractions count from the top, so filling from the bottom moves the upper edge: an
            // amount of 0.25 draws from 0.75 to 1.
            drawPart(tex, box, {0, 1 - amount, 1, 1}, colour);
            break;
        case FillMethod::radial:
            drawRadial(tex, box, amount, image.fillClockwise, colour);
            break;
    }
}

// An upright rounded box as nine pieces on whole pixels: four corners cut from one
// painted disc and three plain rectangles, so any size costs the same and nothing
// overlaps (overlaps would blend twice at the seams).
void Renderer::Impl::drawUprightRoundedBox(const ScreenBox& box, float radius, Color c) {
    // Both edges are rounded, not the width, so all the pieces are built from the same whole-pixel
    // borders. A centre of 50 with width 25 gives 37.5 and 62.5, which round to 38 and 63.
    int x0 = static_cast<int>(std::lround(box.cx - box.w / 2));
    int x1 = static_cast<int>(std::lround(box.cx + box.w / 2));
    int y0 = static_cast<int>(std::lround(box.cy - box.h / 2));
    int y1 = static_cast<int>(std::lround(box.cy + box.h / 2));
    // Half of each side is the limit, so opposite corners never overlap; the last term keeps the
    // disc, 2r wide, within maxPaintedSide. A 100 by 40 box with radius 30 gets r = 20: the middle
    // piece is 60 wide, and the two side pieces have height 0 and are skipped.
    int r = std::min({static_cast<int>(std::lround(std::max(radius, 0.0f))), (x1 - x0) / 2,
                      (y1 - y0) / 2, maxPaintedSide / 2});
    SDL_SetRenderDrawColor(sdl, toByte(c.r), toByte(c.g), toByte(c.b), toByte(c.a));
    std::vector<SDL_Rect> rects{{x0 + r, y0, x1 - x0 - 2 * r, y1 - y0},
                                {x0, y0 + r, r, y1 - y0 - 2 * r},
                                {x1 - r, y0 + r, r, y1 - y0 - 2 * r}};
    for (const SDL_Rect& rect : rects)
        if (rect.w > 0 && rect.h > 0) SDL_RenderFillRect(sdl, &rect);
    if (r <= 0) return;
    // The key holds the radius alone because colour is applied afterwards through setColour, so
    // boxes of different colours share one disc.
    std::string key = "corner" + std::to_string(r);
    const Texture* disc = cachedPicture(
        key, [&] { return paint::paintRoundedBox(2 * r, 2 * r, static_cast<float>(r)); });
    if (!disc) return;
    setColour(disc->sdl.get(), c);
    // The four quarters of the disc, in the same order as the places below: top left, top right,
    // bottom left, bottom right.
    const SDL_Rect corners[] = {{0, 0, r, r}, {r, 0, r, r}, {0, r, r, r}, {r, r, r, r}};
    const SDL_Rect places[] = {
        {x0, y0, r, r}, {x1 - r, y0, r, r}, {x0, y1 - r, r, r}, {x1 - r, y1 - r, r, r}};
    for (int i = 0; i < 4; ++i) SDL_RenderCopy(sdl, disc->sdl.get(), &corners[i], &places[i]);
}

void Renderer::Impl::drawPanel(const Panel& panel, const ScreenBox& box, float pixelsPerUnit,
                               Color dim) {
    Color c = multiply(panel.color, dim);
    if (c.a <= 0) return;
    float radius = panel.cornerRadius * pixelsPerUnit;
    // SDL's rectangle fill cannot turn, so a rotated panel goes through a painted texture instead.
    // The upright path can ignore the flips, since a rounded box looks the same mirrored.
    if (box.angle == 0) {
        drawUprightRoundedBox(box, radius, c);
        return;
    }
    if (const Texture* t = shapePicture(PictureKind::roundedBox, box, radius))
        drawPart(*t, box, {}, c);
}

void Renderer::Impl::drawImage(const Image& image, const GameObject& o, const ScreenBox& box,
                               float unitPixels, Color dim) {
    Color colour = multiply(image.tint, dim);
    if (colour.a <= 0) return;
    // The nine-piece path draws the complete upright shape in one colour, so a bitmap, a partial
    // fill or a rotation has to take the texture path below.
    if (!image.bitmap && image.fillMethod == FillMethod::none && box.angle == 0 &&
        describePicture(image.picturePath()).kind == PictureKind::roundedBox) {
        // Without a radius of its own the box gets a fifth of its shorter side, 12 pixels for 100
        // by 60. imageTexture uses the same rule, and the two must agree or the corners would
        // change as soon as the image turns or is partly filled.
        float radius = image.cornerRadius > 0 ? image.cornerRadius * unitPixels
                                              : std::min(box.w, box.h) * 0.2f;
        drawUprightRoundedBox(box, radius, colour);
        return;
    }
    if (const Texture* t = imageTexture(image, o, box, unitPixels))
        drawFilled(*t, box, image, colour);
}

const Texture* Renderer::Impl::imageTexture(const Image& image, const GameObject& o,
                                            const ScreenBox& box, float unitPixels) {
    float radius = image.cornerRadius * unitPixels;
    const auto& bitmap = image.bitmap;
    // A bitmap is used only if its sizes are in range and its buffer holds at least width * height
    // * 4 bytes. Otherwise the picture path decides, as if there were no bitmap.
    if (bitmap && bitmap->width > 0 && bitmap->height > 0 && bitmap->width <= maxSide &&
        bitmap->height <= maxSide &&
        bitmap->rgba.size() >= static_cast<size_t>(bitmap->width) * bitmap->height * 4) {
        // Converts the radius from screen pixels to bitmap pixels: a bitmap 400 wide shown 100
        // wide has a factor of 4, so 5 pixels on screen become 20 in the bitmap. The lower bound
        // on the width avoids a division by zero.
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

void Renderer::Impl::drawText(const TextLabel& label, const ScreenBox& box, float unitPixels,
                              Color dim) {
    if (label.text.empty()) return;
    Color colour = multiply(label.color, dim);
    if (colour.a <= 0) return;
    float size = label.fontSize * unitPixels;
    // Must come before lround, whose result is unspecified for a value that is not finite.
    if (!std::isfinite(size) || size < 1) return;
    // Text is drawn at its texture's own size, so a label beyond maxPixels stays at that limit
    // instead of being stretched.
    int pixels = std::min(static_cast<int>(std::lround(size)), FontCache::maxPixels);
    int wrap = box.w >= 1 && box.w < maxSide ? static_cast<int>(box.w) : 0;
    const Texture* t = textTexture(label, pixels, wrap);
    if (!t) return;
    float ox = 0;
    // Moves the centre of the text, not its edge: in a box 200 wide, a left-aligned text 80 wide
    // gets ox = -100 + 40 = -60. Centred text keeps 0.
    if (label.align == TextAlign::left) ox = -box.w / 2 + t->width / 2.0f;
    if (label.align == TextAlign::right) ox = box.w / 2 - t->width / 2.0f;
    SDL_FPoint centre = box.toScreen(ox, 0);
    // The copy keeps the object's angle and flips, so the text turns and mirrors with it; only the
    // centre and the size are replaced.
    ScreenBox textBox = box;
    textBox.cx = centre.x, textBox.cy = centre.y;
    textBox.w = static_cast<float>(t->width), textBox.h = static_cast<float>(t->height);
    drawPart(*t, textBox, {}, colour);
}

}  // namespace engine

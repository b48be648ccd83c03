/*
 * Measures the distance from a point to simple shapes and composites coloured pixels into an RGBA
 * byte buffer owned by the canvas. The header's fill templates turn a distance into coverage and
 * pass it to blend, and glyph masks reach the same method with their alpha as coverage. Bounds
 * checks and alpha arithmetic for painting therefore sit in one place. Each blend goes over what
 * is already stored, so the order of painting decides what ends on top.
 */
#include "platform/render_canvas.h"

namespace engine::paint {

float roundedBoxDistance(Pt p, Pt centre, Pt half, float radius) {
    radius = std::clamp(radius, 0.0f, std::min(half.x, half.y));
    // Measures against the box shrunk by the radius, which is subtracted again at the end. For
    // half (10, 5), radius 2 and a point on the right edge, qx = 2 and qy = -3, so the result is 2
    // + 0 - 2 = 0.
    float qx = std::abs(p.x - centre.x) - (half.x - radius);
    float qy = std::abs(p.y - centre.y) - (half.y - radius);
    float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    float inside = std::min(std::max(qx, qy), 0.0f);
    return outside + inside - radius;
}

float circleDistance(Pt p, Pt centre, float radius) {
    return std::hypot(p.x - centre.x, p.y - centre.y) - radius;
}

float segmentDistance(Pt p, Pt a, Pt b) {
    float bax = b.x - a.x, bay = b.y - a.y;
    float pax = p.x - a.x, pay = p.y - a.y;
    float lengthSquared = bax * bax + bay * bay;
    // When a and b coincide, t is 0 and the result is the distance to that point, without a
    // division by zero.
    float t =
        lengthSquared > 0 ? std::clamp((pax * bax + pay * bay) / lengthSquared, 0.0f, 1.0f) : 0;
    return std::hypot(pax - bax * t, pay - bay * t);
}

float polygonDistance(Pt p, const std::vector<Pt>& points) {
    // Fewer than three points enclose nothing; the huge distance gives zero coverage everywhere.
    if (points.size() < 3) return 1e9f;
    float best = 1e9f;
    bool inside = false;
    for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
        Pt a = points[j], b = points[i];
        best = std::min(best, segmentDistance(p, a, b));
        // Even-odd crossing test along +x.
        if ((b.y > p.y) != (a.y > p.y) && p.x < (a.x - b.x) * (p.y - b.y) / (a.y - b.y) + b.x)
            inside = !inside;
    }
    return inside ? -best : best;
}

Canvas::Canvas(int width, int height)
    : width_(std::max(width, 1)),
      height_(std::max(height, 1)),
      rgba_(static_cast<size_t>(width_) * height_ * 4, 0) {}

void Canvas::blend(int x, int y, Rgba c, float coverage) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    uint8_t* d = &rgba_[(static_cast<size_t>(y) * width_ + x) * 4];
    float sa = c.a / 255.0f * coverage;
    float da = d[3] / 255.0f;
    // Stored colours are not premultiplied, so each channel is weighted by alpha and divided by
    // outA. Over an empty pixel, outA equals sa and the source colour comes through unchanged,
    // however low its coverage. The check below avoids dividing by zero.
    float outA = sa + da * (1 - sa);
    if (outA <= 0) return;
    auto channel = [&](uint8_t s, uint8_t dst) {
        float v = (s * sa + dst * da * (1 - sa)) / outA;
        return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 255.0f)));
    };
    d[0] = channel(c.r, d[0]);
    d[1] = channel(c.g, d[1]);
    d[2] = channel(c.b, d[2]);
    d[3] = static_cast<uint8_t>(std::lround(outA * 255));
}

void Canvas::blendAlphaMask(const uint8_t* alpha, int w, int h, int pitch, int left, int top,
                            Rgba colour) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t a = alpha[static_cast<size_t>(y) * pitch + x];
            if (a) blend(left + x, top + y, colour, a / 255.0f);
        }
}

Rgba mix(Rgba a, Rgba b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    auto m = [t](uint8_t x, uint8_t y) {
        return static_cast<uint8_t>(std::lround(x + (y - x) * t));
    };
    return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a)};
}

}  // namespace engine::paint

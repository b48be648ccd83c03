// Where an object lands on screen and how its textured polygons are cut to the output.
#include "platform/render_impl.h"

namespace engine::render_detail {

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

}  // namespace engine::render_detail

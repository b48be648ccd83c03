// A small CPU canvas for the pictures the program paints itself (card faces, the card
// back, rings, icons). Shapes are given as signed distance functions and painted with one
// pixel of anti-aliasing, so edges look smooth at any size. Straight (not premultiplied)
// RGBA bytes, row by row, top row first: the layout of SDL_PIXELFORMAT_RGBA32.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace engine::paint {

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
};

struct Pt {
    float x = 0, y = 0;
};

// Signed distances (negative inside) in pixels.
float roundedBoxDistance(Pt p, Pt centre, Pt half, float radius);
float circleDistance(Pt p, Pt centre, float radius);
float segmentDistance(Pt p, Pt a, Pt b);  // unsigned distance to the segment
float polygonDistance(Pt p, const std::vector<Pt>& points);

class Canvas {
  public:
    Canvas(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }
    const std::vector<uint8_t>& bytes() const { return rgba_; }
    std::vector<uint8_t>& bytes() { return rgba_; }

    // Blends `colour` with `coverage` (0..1) over the pixel; outside pixels are ignored.
    void blend(int x, int y, Rgba colour, float coverage);

    // Paints every pixel whose centre lies inside the shape (distance < 0), with the edge
    // anti-aliased; `colourAt(x, y)` gives the colour of each pixel. The box bounds the work.
    template <typename Distance, typename ColourAt>
    void fillShaded(Distance&& distance, ColourAt&& colourAt, int x0 = 0, int y0 = 0,
                    int x1 = 1 << 30, int y1 = 1 << 30) {
        x0 = std::max(x0, 0), y0 = std::max(y0, 0);
        x1 = std::min(x1, width_), y1 = std::min(y1, height_);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                float d = distance(Pt{x + 0.5f, y + 0.5f});
                float coverage = std::clamp(0.5f - d, 0.0f, 1.0f);
                if (coverage > 0) blend(x, y, colourAt(x, y), coverage);
            }
    }
    template <typename Distance>
    void fill(Distance&& distance, Rgba colour) {
        fillShaded(distance, [colour](int, int) { return colour; });
    }

    // Multiplies every pixel's alpha by the shape's coverage (masks a picture to a shape).
    template <typename Distance>
    void mask(Distance&& distance) {
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) {
                float coverage = std::clamp(0.5f - distance(Pt{x + 0.5f, y + 0.5f}), 0.0f, 1.0f);
                uint8_t& a = rgba_[(static_cast<size_t>(y) * width_ + x) * 4 + 3];
                a = static_cast<uint8_t>(std::lround(a * coverage));
            }
    }

    // Blends an alpha-only image (text glyphs) in one colour with its top left at (left, top).
    void blendAlphaMask(const uint8_t* alpha, int w, int h, int pitch, int left, int top,
                        Rgba colour);

  private:
    int width_, height_;
    std::vector<uint8_t> rgba_;
};

// Linear mix of two colours, t in 0..1.
Rgba mix(Rgba a, Rgba b, float t);

}  // namespace engine::paint

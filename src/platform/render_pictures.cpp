/*
 * Paints pictures on the CPU: a painter makes a Canvas, lays shapes on it from back to front and
 * returns it by value. A shape is a function giving a point's signed distance to its edge in
 * pixels, negative inside, so shapes combine by arithmetic: subtracting grows one, std::min
 * unites, std::max intersects and std::abs(d) - t leaves a band. Card and icon measurements are
 * design units times a scale taken from the canvas, which keeps the layout at different sizes.
 * Text goes through the caller's FontCache, and where that yields nothing the shapes are still
 * painted.
 */
#include "platform/render_pictures.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>

#include "platform/render_text.h"

namespace engine::paint {
namespace {

constexpr Rgba white{255, 255, 255, 255};
constexpr Rgba faceTop{255, 255, 255, 255}, faceBottom{243, 240, 232, 255};
constexpr Rgba faceBorder{196, 202, 212, 255};
constexpr Rgba letterInk{39, 52, 79, 255};
constexpr Rgba valueInk{217, 83, 79, 255};
constexpr Rgba specialTop{124, 92, 206, 255}, specialBottom{88, 60, 170, 255};
constexpr Rgba gold{255, 211, 90, 255}, goldDark{214, 158, 46, 255};
constexpr Rgba backBorder{29, 43, 83, 255}, backRed{128, 30, 44, 255};
constexpr Rgba backLattice{158, 52, 64, 255}, backLabelInk{128, 30, 44, 255};

struct Frame {
    float w, h, k;  // size in pixels; k: pixels per unit of a 100-wide card
    Pt centre() const { return {w / 2, h / 2}; }
    Pt half() const { return {w / 2, h / 2}; }
};

// The scale follows the width alone: a canvas 200 wide has k = 2, so a 10-unit corner takes 20
// pixels whatever the height.
Frame frameOf(const Canvas& c) {
    return {static_cast<float>(c.width()), static_cast<float>(c.height()), c.width() / 100.0f};
}

// At least 1, since a size below half a pixel would round to 0.
int fontPixels(float size) {
    return std::max(1, static_cast<int>(std::lround(size)));
}

// A vertical gradient inside a rounded card outline with a thin border.
void paintCardBody(Canvas& c, Rgba top, Rgba bottom, Rgba border, float borderWidth) {
    Frame f = frameOf(c);
    float radius = 10 * f.k;
    auto outer = [&](Pt p) { return roundedBoxDistance(p, f.centre(), f.half(), radius); };
    // The border is the full outline painted first; the body then covers all but a rim of
    // borderWidth. Swapping the two fills would hide the body.
    c.fill(outer, border);
    Pt innerHalf{f.w / 2 - borderWidth, f.h / 2 - borderWidth};
    auto inner = [&](Pt p) {
        // The radius shrinks by the same amount as the box, so both corner arcs share a centre and
        // the rim stays equally thick around them.
        return roundedBoxDistance(p, f.centre(), innerHalf, radius - borderWidth);
    };
    c.fillShaded(inner, [&](int, int y) { return mix(top, bottom, y / f.h); });
}

// Outer and inner points alternate clockwise from twelve o'clock, 2 * spikes in all. With 5 spikes
// the step is 36 degrees, so point 0 is the top tip and point 1 the notch at 36 degrees. The
// cosine is subtracted because y grows downwards.
std::vector<Pt> starPoints(Pt centre, float outer, float inner, int spikes) {
    std::vector<Pt> points;
    for (int i = 0; i < spikes * 2; ++i) {
        float angle = static_cast<float>(std::numbers::pi) * i / spikes;
        float r = i % 2 == 0 ? outer : inner;
        points.push_back({centre.x + r * std::sin(angle), centre.y - r * std::cos(angle)});
    }
    return points;
}

void paintSpecialFace(Canvas& c, FontCache& fonts) {
    Frame f = frameOf(c);
    paintCardBody(c, specialTop, specialBottom, gold, 2.5f * f.k);
    Pt centre{f.w / 2, f.h / 2 + 4 * f.k};
    auto star = starPoints(centre, 34 * f.k, 15 * f.k, 5);
    // The star grown by 2 units goes down first; the gold one over it leaves the dark part as an
    // outline.
    c.fill([&](Pt p) { return polygonDistance(p, star) - 2 * f.k; }, goldDark);
    c.fill([&](Pt p) { return polygonDistance(p, star); }, gold);
    // Small sparkles around the star say "any letter".
    for (Pt s : {Pt{0.22f, 0.72f}, Pt{0.8f, 0.3f}, Pt{0.78f, 0.8f}}) {
        // Positions are fractions of both sides, but the radii use k, so a change of proportions
        // moves the sparkles without distorting them.
        auto sparkle = starPoints({s.x * f.w, s.y * f.h}, 6 * f.k, 2 * f.k, 4);
        c.fill([&](Pt p) { return polygonDistance(p, sparkle); }, white);
    }
    fonts.paintCentred(c, std::to_string(cardFaceValue("special")), fontPixels(17 * f.k), true,
                       17 * f.k, 17 * f.k, white);
}

}  // namespace

// Matching is exact and case-sensitive: "K" gives 5, while "k", "7", "" and "AB" give 0. The test
// for "special" must come before the length test, which would reject it.
int cardFaceValue(std::string_view code) {
    if (code == "special") return 20;
    if (code.size() != 1) return 0;
    switch (code[0]) {
        case 'A':
        case 'E':
        case 'I':
        case 'O':
        case 'U':
            return 1;
        case 'L':
        case 'M':
        case 'N':
        case 'R':
        case 'S':
        case 'T':
            return 3;
        case 'P':
        case 'Q':
        case 'V':
        case 'W':
            return 10;
        default:
            return code[0] >= 'A' && code[0] <= 'Z' ? 5 : 0;
    }
}

// The code is not checked: an unknown one is printed as it stands with the value 0, and an empty
// one leaves only the body and that 0.
Canvas paintCardFace(std::string_view code, int width, int height, FontCache& fonts) {
    Canvas c(width, height);
    if (code == "special") {
        paintSpecialFace(c, fonts);
        return c;
    }
    Frame f = frameOf(c);
    // The border never gets thinner than a pixel: at 50 wide, k is 0.5 and 1.5 units would be only
    // 0.75.
    paintCardBody(c, faceTop, faceBottom, faceBorder, std::max(1.0f, 1.5f * f.k));
    fonts.paintCentred(c, std::string(code), fontPixels(64 * f.k), true, f.w / 2, f.h / 2 + 6 * f.k,
                       letterInk);
    std::string value = std::to_string(cardFaceValue(code));
    fonts.paintCentred(c, value, fontPixels(19 * f.k), true, 17 * f.k, 18 * f.k, valueInk);
    return c;
}

Canvas paintCardBack(int width, int height, FontCache& fonts) {
    Canvas c(width, height);
    Frame f = frameOf(c);
    // One colour for all three parts and no border width give a flat card.
    paintCardBody(c, backBorder, backBorder, backBorder, 0);
    float inset = 7 * f.k;
    Pt innerHalf{f.w / 2 - inset, f.h / 2 - inset};
    auto inner = [&](Pt p) { return roundedBoxDistance(p, f.centre(), innerHalf, 6 * f.k); };
    c.fill(inner, backRed);
    // A diagonal lattice, clipped to the inner panel.
    float spacing = 12 * f.k, lineHalf = 0.9f * f.k;
    // p.x + p.y is constant along one diagonal and p.x - p.y along the other, so the remainder by
    // spacing tells how far a point is into a repeat. The smaller of u and spacing - u is the gap
    // to the nearest line: with spacing 12 and u = 11 it is 1, which less a half width of 0.9 lies
    // just outside. The added 1000 * spacing is a whole number of repeats and does not shift the
    // lines.
    auto lattice = [&](Pt p) {
        float u = std::fmod(std::abs(p.x + p.y), spacing),
              v = std::fmod(std::abs(p.x - p.y + 1000 * spacing), spacing);
        float line = std::min(std::min(u, spacing - u), std::min(v, spacing - v)) - lineHalf;
        return std::max(line, inner(p));
    };
    c.fill(lattice, backLattice);
    // The name on a pale pill in the middle.
    Pt pillHalf{34 * f.k, 14 * f.k};
    // The corner radius equals the half height, so the ends are full half circles. The same
    // distance less 2 units gives the rim, which has to be painted before the pill.
    auto pill = [&](Pt p) { return roundedBoxDistance(p, f.centre(), pillHalf, 14 * f.k); };
    c.fill([&](Pt p) { return pill(p) - 2 * f.k; }, backBorder);
    c.fill(pill, Rgba{248, 236, 214, 255});
    fonts.paintCentred(c, "KUZO", fontPixels(19 * f.k), true, f.w / 2, f.h / 2, backLabelInk);
    return c;
}

// The ring follows the shorter side. At 100 x 100 the radius is 50 and the thickness 13, so the
// band's middle lies at 50 - 6.5 - 0.5 = 43 and the band runs from 36.5 to 49.5. The spare half
// pixel keeps the outer edge inside the canvas.
Canvas paintRing(int width, int height) {
    Canvas c(width, height);
    float radius = std::min(width, height) / 2.0f;
    float thickness = std::max(2.0f, radius * 0.26f);
    Pt centre{width / 2.0f, height / 2.0f};
    c.fill(
        [&](Pt p) {
            return std::abs(circleDistance(p, centre, radius - thickness / 2 - 0.5f)) -
                   thickness / 2;
        },
        white);
    return c;
}

Canvas paintDisc(int width, int height) {
    Canvas c(width, height);
    Pt centre{width / 2.0f, height / 2.0f};
    // Half a pixel is left free at the rim, as in the ring: a 20-pixel disc has radius 9.5.
    c.fill([&](Pt p) { return circleDistance(p, centre, std::min(width, height) / 2.0f - 0.5f); },
           white);
    return c;
}

Canvas paintRoundedBox(int width, int height, float radius) {
    Canvas c(width, height);
    Pt half{width / 2.0f, height / 2.0f};
    // The box fills the canvas from its corner at 0, 0, so the half size is also the centre.
    c.fill([&](Pt p) { return roundedBoxDistance(p, half, half, radius); }, white);
    return c;
}

Canvas paintIcon(std::string_view name, int width, int height, FontCache& fonts) {
    Canvas c(width, height);
    float s = std::min(width, height) / 64.0f;  // icons are designed on a 64 grid
    // Centres the square grid on the longer side: on a 128 x 64 canvas s is 1 and the grid starts
    // at x = 32.
    Pt o{width / 2.0f - 32 * s, height / 2.0f - 32 * s};
    auto at = [&](float x, float y) { return Pt{o.x + x * s, o.y + y * s}; };
    // All segments share one fill through their smallest distance, so soft edge pixels where
    // strokes meet are not blended twice. The ends come out round, since distance is measured
    // around the end points too.
    auto stroke = [&](std::vector<std::pair<Pt, Pt>> segments, float thickness) {
        c.fill(
            [&](Pt p) {
                float d = 1e9f;
                for (auto& [a, b] : segments) d = std::min(d, segmentDistance(p, a, b));
                return d - thickness * s / 2;
            },
            white);
    };
    auto polygon = [&](std::vector<Pt> points) {
        c.fill([&](Pt p) { return polygonDistance(p, points); }, white);
    };
    if (name == "back") {
        stroke({{at(14, 32), at(50, 32)}, {at(14, 32), at(30, 16)}, {at(14, 32), at(30, 48)}}, 7);
    } else if (name == "close") {
        stroke({{at(16, 16), at(48, 48)}, {at(48, 16), at(16, 48)}}, 7);
    } else if (name == "menu") {
        stroke({{at(14, 18), at(50, 18)}, {at(14, 32), at(50, 32)}, {at(14, 46), at(50, 46)}}, 7);
    } else if (name == "plus") {
        stroke({{at(32, 12), at(32, 52)}, {at(12, 32), at(52, 32)}}, 8);
    } else if (name == "check") {
        stroke({{at(12, 34), at(26, 48)}, {at(26, 48), at(52, 18)}}, 8);
    } else if (name == "play") {
        polygon({at(20, 12), at(52, 32), at(20, 52)});
    } else if (name == "star") {
        polygon(starPoints(at(32, 34), 28 * s, 12 * s, 5));
    } else if (name == "heart") {
        Pt l = at(22, 24), r = at(42, 24);
        auto tip = std::vector<Pt>{at(9, 30), at(55, 30), at(32, 54)};
        // Two discs and a triangle below them, united in one fill. The centres are 20 units apart
        // with radii of 13, so the discs overlap in the middle.
        c.fill(
            [&](Pt p) {
                return std::min({circleDistance(p, l, 13 * s), circleDistance(p, r, 13 * s),
                                 polygonDistance(p, tip)});
            },
            white);
    } else if (name == "user") {
        Pt head = at(32, 22), body = at(32, 60);
        // The shoulders are a large disc cut off below y = 56 by the std::max. Its top is at 60 -
        // 24 = 36 and the head ends at 22 + 11 = 33, which leaves a gap of 3 units.
        c.fill(
            [&](Pt p) {
                return std::min(circleDistance(p, head, 11 * s),
                                std::max(circleDistance(p, body, 24 * s), p.y - at(0, 56).y));
            },
            white);
    } else if (name == "share") {
        Pt a = at(46, 16), b = at(18, 32), d = at(46, 48);
        stroke({{a, b}, {b, d}}, 4);
        for (Pt p0 : {a, b, d}) c.fill([&](Pt p) { return circleDistance(p, p0, 8 * s); }, white);
    } else if (name == "sound") {
        polygon({at(10, 24), at(22, 24), at(36, 12), at(36, 52), at(22, 40), at(10, 40)});
        // The wave is a ring 5 units thick, kept only to the right of x = 42; at(42, 0) is used
        // just for its x.
        c.fill(
            [&](Pt p) {
                float ring = std::abs(circleDistance(p, at(30, 32), 20 * s)) - 2.5f * s;
                return std::max(ring, at(42, 0).x - p.x);
            },
            white);
    } else if (name == "trophy") {
        polygon({at(16, 10), at(48, 10), at(44, 32), at(32, 40), at(20, 32)});
        stroke({{at(32, 40), at(32, 50)}, {at(20, 54), at(44, 54)}}, 6);
        // The handles are whole rings; the parts lying over the cup vanish because both are white.
        c.fill([&](Pt p) { return std::abs(circleDistance(p, at(16, 20), 8 * s)) - 2 * s; }, white);
        c.fill([&](Pt p) { return std::abs(circleDistance(p, at(48, 20), 8 * s)) - 2 * s; }, white);
    } else {
        Pt centre = at(32, 32);
        c.fill([&](Pt p) { return std::abs(circleDistance(p, centre, 28 * s)) - 2.5f * s; }, white);
        // The cast to unsigned char is needed because std::toupper is undefined for negative
        // values, which a plain char may hold.
        std::string letter =
            name.empty()
                ? "?"
                : std::string(1,
                              static_cast<char>(std::toupper(static_cast<unsigned char>(name[0]))));
        fonts.paintCentred(c, letter, fontPixels(30 * s), true, centre.x, centre.y, white);
    }
    return c;
}

Canvas paintPlaceholder(std::string_view label, int width, int height, FontCache& fonts) {
    Canvas c(width, height);
    // An eighth of the shorter side, but at least 4 pixels, which also keeps the divisions below
    // from dividing by 0.
    int cell = std::max(4, std::min(width, height) / 8);
    constexpr Rgba magenta{255, 0, 255, 255}, black{0, 0, 0, 255};
    // A constant negative distance puts every point inside, so the checks cover the whole canvas.
    c.fillShaded([](Pt) { return -1.0f; },
                 [&](int x, int y) { return ((x / cell + y / cell) % 2 == 0) ? magenta : black; });
    float bandHalf = std::max(6.0f, height * 0.12f);
    Pt centre{width / 2.0f, height / 2.0f};
    c.fill([&](Pt p) { return std::abs(p.y - centre.y) - bandHalf; }, Rgba{0, 0, 0, 200});
    int pixels = std::clamp(static_cast<int>(bandHalf * 1.1f), 6, 40);
    // Long names shrink until they fit across.
    std::string text(label.empty() ? "?" : label);
    // The size shrinks in proportion to the measured width: text 200 wide at size 40 on a 104-wide
    // canvas gets 40 * 100 / 200 = 20. It stops at 6, so a very long name can still run past the
    // edges.
    if (TTF_Font* font = fonts.font(pixels, false)) {
        int w = 0, h = 0;
        if (TTF_SizeUTF8(font, text.c_str(), &w, &h) == 0 && w > width - 4 && w > 0)
            pixels = std::max(6, pixels * (width - 4) / w);
    }
    fonts.paintCentred(c, text, pixels, false, centre.x, centre.y, white);
    return c;
}

Canvas paintBitmap(const Bitmap& bitmap, float radius) {
    Canvas c(bitmap.width, bitmap.height);
    // The cast comes first so the product is computed in size_t and not in int.
    size_t bytes = static_cast<size_t>(bitmap.width) * bitmap.height * 4;
    // A buffer shorter than the stated size is not copied at all, so the read never passes its
    // end; surplus bytes are ignored.
    if (bitmap.width > 0 && bitmap.height > 0 && bitmap.rgba.size() >= bytes)
        std::copy_n(bitmap.rgba.begin(), bytes, c.bytes().begin());
    if (radius > 0) {
        Pt half{c.width() / 2.0f, c.height() / 2.0f};
        // Must follow the copy, which would overwrite the masked pixels.
        c.mask([&](Pt p) { return roundedBoxDistance(p, half, half, radius); });
    }
    return c;
}

}  // namespace engine::paint

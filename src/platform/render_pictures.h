// The pictures the program paints itself, as pixels: card faces with their letter and its
// value, the card back, the timer ring, discs, rounded boxes, icons and the placeholder
// for a path that names no picture. Shapes meant to be coloured by a tint (ring, disc,
// box, icons) are painted white. Sizes are in pixels.
#pragma once

#include <string>
#include <string_view>

#include "platform/pictures.h"
#include "platform/render_canvas.h"

namespace engine {
class FontCache;
}

namespace engine::paint {

// The letter value printed on a card face: the scoring table's points of the code, 0 for
// a code that is not a card.
int cardFaceValue(std::string_view code);

Canvas paintCardFace(std::string_view code, int width, int height, FontCache& fonts);
Canvas paintCardBack(int width, int height, FontCache& fonts);
// A thick circle: the timer ring, drawn partly by a radial fill.
Canvas paintRing(int width, int height);
Canvas paintDisc(int width, int height);
Canvas paintRoundedBox(int width, int height, float radius);
// A simple glyph for well-known names ("back", "close", "menu", "play", "star", "check",
// "plus", "heart", "user", "share", "sound", "trophy"), else the name's first letter in a
// circle.
Canvas paintIcon(std::string_view name, int width, int height, FontCache& fonts);
// Magenta and black checks with the missing picture's name across them.
Canvas paintPlaceholder(std::string_view label, int width, int height, FontCache& fonts);
// A decoded picture, optionally with rounded corners (radius in the bitmap's pixels).
Canvas paintBitmap(const Bitmap& bitmap, float radius);

}  // namespace engine::paint

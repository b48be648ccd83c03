// The picture catalogue. Every picture of the game is drawn by the program itself (card
// faces with their letter and value, the card back, icons); this catalogue tells, without
// any drawing, whether a path names a picture and its natural size. The renderer paints
// them; an unknown path gets a visible placeholder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/math.h"

namespace engine {

enum class PictureKind { unknown, cardFace, cardBack, ring, disc, roundedBox, icon };

struct PictureInfo {
    PictureKind kind = PictureKind::unknown;
    Vec2 naturalSize{100, 100};
    std::string code;  // for card faces: "A".."Z" or "special"; for icons: the icon name
};

// "card/Card_A".."card/Card_Z", "card/Card_special", "card/cardBack", "ui/ring", "ui/disc",
// "ui/box", "icon/<name>".
PictureInfo describePicture(std::string_view path);

constexpr Vec2 cardSize{100, 140};

// Decoded pixels of a picture that came from elsewhere (a downloaded profile picture).
struct Bitmap {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4 bytes
};

}  // namespace engine

// The size a picture file declares, read from its header without decoding it, so that a
// downloaded picture can be refused before a decoder allocates what it declares. Pure.
// Formats: PNG (IHDR), JPEG (the first SOF), GIF (screen and first image), BMP, WebP.
#pragma once

#include <optional>
#include <string_view>

namespace engine {

enum class PictureFormat { png, jpeg, gif, bmp, webp };

struct PictureHeader {
    PictureFormat format;
    long long width = 0;  // as declared; may be 0 or absurdly large
    long long height = 0;
};

// nullopt when the bytes are none of the formats above, or end before the size.
std::optional<PictureHeader> readPictureHeader(std::string_view bytes);

}  // namespace engine

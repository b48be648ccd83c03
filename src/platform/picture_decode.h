// Turns the bytes of a downloaded picture (PNG, JPEG, BMP, WebP) into a Bitmap for
// Image::bitmap. Works without a window or a video driver.
#pragma once

#include <memory>
#include <string_view>

#include "platform/pictures.h"

namespace engine {

// Pictures larger than this on either side are refused: they come from outside and a
// profile picture needs far less.
inline constexpr int maxDecodedSide = 2048;

// nullptr when the bytes are not a picture of a format picture_header.h reads, are a GIF
// (whose decoder is not safe on damaged files), declare a size over the limit, or do not
// decode as what their header says.
std::shared_ptr<const Bitmap> decodePicture(std::string_view bytes);

}  // namespace engine

// Any bytes as a downloaded picture: refused, or a bitmap within the size limit whose pixels
// are all there.
#include <cstdint>
#include <string_view>

#include "platform/picture_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto bitmap =
        engine::decodePicture(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!bitmap) return 0;
    if (bitmap->width <= 0 || bitmap->height <= 0 || bitmap->width > engine::maxDecodedSide ||
        bitmap->height > engine::maxDecodedSide)
        __builtin_trap();
    if (bitmap->rgba.size() != static_cast<size_t>(bitmap->width) * bitmap->height * 4)
        __builtin_trap();
    return 0;
}

#include "platform/picture_decode.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstring>
#include <limits>

#include "platform/log.h"
#include "platform/picture_header.h"

namespace engine {
namespace {

struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// The decoder of that one format: SDL_image's own detection could take the same bytes for
// another format whose size was never checked (it looks for "<svg" anywhere near the start).
SDL_Surface* loadAs(PictureFormat format, SDL_RWops* source) {
    switch (format) {
        case PictureFormat::png:
            return IMG_LoadPNG_RW(source);
        case PictureFormat::jpeg:
            return IMG_LoadJPG_RW(source);
        case PictureFormat::gif:
            return nullptr;  // refused before: see decodePicture
        case PictureFormat::bmp:
            return IMG_LoadBMP_RW(source);
        case PictureFormat::webp:
            return IMG_LoadWEBP_RW(source);
    }
    return nullptr;
}

bool fitsDecodedLimit(long long width, long long height) {
    return width > 0 && height > 0 && width <= maxDecodedSide && height <= maxDecodedSide;
}

}  // namespace

std::shared_ptr<const Bitmap> decodePicture(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return nullptr;
    // A decoder allocates what the header declares before it reads a pixel: a small file
    // can declare gigabytes. So the declared size is checked first, and the file is then
    // decoded only as the format its header was read as.
    auto header = readPictureHeader(bytes);
    if (!header) {
        logWarn("not a picture: no PNG, JPEG, GIF, BMP or WebP header");
        return nullptr;
    }
    if (!fitsDecodedLimit(header->width, header->height)) {
        logWarn("picture refused: declares " + std::to_string(header->width) + "x" +
                std::to_string(header->height));
        return nullptr;
    }
    // SDL_image 2.6's GIF reader frees memory it never allocated when a large image's data
    // ends early (tests/data/pictures/gif_truncated_image_bad_free.gif): a downloaded
    // picture must not be able to corrupt the heap, and profile pictures are PNG or JPEG.
    if (header->format == PictureFormat::gif) {
        logWarn("picture refused: GIF pictures are not decoded");
        return nullptr;
    }
    SDL_RWops* source = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (!source) return nullptr;
    SurfacePtr loaded(loadAs(header->format, source));
    SDL_RWclose(source);
    if (!loaded) {
        logWarn(std::string("not a picture: ") + IMG_GetError());
        return nullptr;
    }
    if (!fitsDecodedLimit(loaded->w, loaded->h)) {
        logWarn("picture refused: " + std::to_string(loaded->w) + "x" + std::to_string(loaded->h));
        return nullptr;
    }
    SurfacePtr rgba(SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_RGBA32, 0));
    if (!rgba) return nullptr;
    auto bitmap = std::make_shared<Bitmap>();
    bitmap->width = rgba->w;
    bitmap->height = rgba->h;
    bitmap->rgba.resize(static_cast<size_t>(rgba->w) * rgba->h * 4);
    const size_t row = static_cast<size_t>(rgba->w) * 4;
    if (SDL_MUSTLOCK(rgba.get())) SDL_LockSurface(rgba.get());
    const auto* pixels = static_cast<const unsigned char*>(rgba->pixels);
    for (int y = 0; y < rgba->h; ++y)
        std::memcpy(bitmap->rgba.data() + y * row, pixels + static_cast<size_t>(y) * rgba->pitch,
                    row);
    if (SDL_MUSTLOCK(rgba.get())) SDL_UnlockSurface(rgba.get());
    return bitmap;
}

}  // namespace engine

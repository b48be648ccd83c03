// The renderer's frame: clearing to the letterbox and background colours, the walk of the
// scene tree, reading the frame back, saving it and presenting it.
#include "platform/render.h"

#include <SDL_image.h>

#include "platform/log.h"
#include "platform/render_impl.h"

namespace engine {
using namespace render_detail;

// The caches are emptied first because their textures belong to the SDL renderer and must be
// released while it still exists. The target surface goes last, since an offscreen renderer draws
// into it until it is destroyed.
Renderer::Impl::~Impl() {
    pictures.clear();
    texts.clear();
    bitmaps.clear();
    if (sdl) SDL_DestroyRenderer(sdl);
    if (target) SDL_FreeSurface(target);
}

// Reads the camera pointer, which draw() sets for the tree walk, so it must be called only during
// that walk. The size loses its sign and the sign goes into the flips: width 2 with scale -1.5 at
// 40 pixels per unit gives w = 120 and flipH = true. The angle is negated because world y points
// up while screen y points down.
ScreenBox Renderer::Impl::boxOf(const GameObject& o, const DrawState& s) const {
    Vec2 centre = camera->worldToScreen({s.position.x, s.position.y});
    float ppu = camera->pixelsPerUnit();
    ScreenBox box;
    box.cx = centre.x, box.cy = centre.y;
    box.w = std::abs(o.size().x * s.scale.x) * ppu;
    box.h = std::abs(o.size().y * s.scale.y) * ppu;
    box.angle = -s.rotation;
    box.flipH = s.scale.x < 0, box.flipV = s.scale.y < 0;
    return box;
}

// An inactive object returns before its children are reached, so switching off a parent hides the
// whole subtree. The composed state is handed down by value, so siblings cannot affect each other.
void Renderer::Impl::drawObject(const GameObject& o, DrawState parent, bool isRoot) {
    if (!o.activeSelf()) return;
    DrawState s;
    if (isRoot) {
        s = {o.localPosition(), o.localScale(), o.rotation()};
    } else {
        s.position = parent.position + scaled(o.localPosition(), parent.scale);
        s.scale = scaled(o.localScale(), parent.scale);
        s.rotation = parent.rotation + o.rotation();
    }
    drawOwnGraphics(o, s);
    for (const auto& child : o.children())
        if (child) drawObject(*child, s, false);
}

void Renderer::Impl::drawOwnGraphics(const GameObject& o, const DrawState& s) {
    ScreenBox box = boxOf(o, s);
    // Only this object's own graphics are skipped here; drawObject still walks on to the children
    // with the same state.
    if (!box.drawable()) return;
    const Button* button = o.get<Button>();
    Color dim = button && !button->interactable ? Color{0.7f, 0.7f, 0.7f, 0.6f} : Color{};
    float ppu = camera->pixelsPerUnit();
    // Corner radii follow the larger of the two scales, while text below follows the vertical one
    // alone. With scale (3, 1) at 50 pixels per unit, radii use 150 and text uses 50.
    float unitPixels = ppu * std::max(std::abs(s.scale.x), std::abs(s.scale.y));
    if (const Panel* panel = o.get<Panel>()) drawPanel(*panel, box, unitPixels, dim);
    if (const Image* image = o.get<Image>()) drawImage(*image, o, box, unitPixels, dim);
    if (const TextLabel* label = o.get<TextLabel>())
        drawText(*label, box, ppu * std::abs(s.scale.y), dim);
}

void Renderer::Impl::clear(const Camera& cam) {
    // The previous frame left its clip set to its own layout rectangle, which would cut the fill
    // below if the layout has moved or grown since.
    SDL_RenderSetClipRect(sdl, nullptr);
    SDL_SetRenderDrawBlendMode(sdl, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(sdl, toByte(letterbox.r), toByte(letterbox.g), toByte(letterbox.b), 255);
    SDL_RenderClear(sdl);
    SDL_Rect layout = layoutRect(cam);
    SDL_SetRenderDrawColor(sdl, toByte(background.r), toByte(background.g), toByte(background.b),
                           255);
    SDL_RenderFillRect(sdl, &layout);
    // The clip stays on for the tree walk, so objects that reach past the layout do not paint over
    // the letterbox bars. Blending is turned on only now, because the two fills above must
    // overwrite what was there.
    SDL_RenderSetClipRect(sdl, &layout);
    SDL_SetRenderDrawBlendMode(sdl, SDL_BLENDMODE_BLEND);
}

// Rounds the two opposite corners to pixels and takes the size from their difference, so the
// rectangle ends exactly on the rounded edges. The top left corner has positive world y. Width and
// height are at least 1.
SDL_Rect Renderer::Impl::layoutRect(const Camera& cam) {
    Vec2 topLeft = cam.worldToScreen({-Camera::layoutWidth / 2, Camera::layoutHeight / 2});
    Vec2 bottomRight = cam.worldToScreen({Camera::layoutWidth / 2, -Camera::layoutHeight / 2});
    int x0 = static_cast<int>(std::lround(topLeft.x)),
        y0 = static_cast<int>(std::lround(topLeft.y));
    int x1 = static_cast<int>(std::lround(bottomRight.x)),
        y1 = static_cast<int>(std::lround(bottomRight.y));
    return {x0, y0, std::max(x1 - x0, 1), std::max(y1 - y0, 1)};
}

// Copies the target into `frame` on the first request after a draw; later calls return at once.
// The cached copy is checked before the presented flag, so a frame captured before present() stays
// readable after it.
bool Renderer::Impl::captureFrame() const {
    if (frameCaptured) return true;
    if (!frameDrawn || framePresented) return false;
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(sdl, &w, &h) != 0 || w <= 0 || h <= 0) return false;
    frame.assign(static_cast<size_t>(w) * h * 4, 0);
    // Reading the whole target needs the clip rectangle off.
    SDL_Rect clip;
    SDL_RenderGetClipRect(sdl, &clip);
    bool clipped = SDL_RenderIsClipEnabled(sdl);
    SDL_RenderSetClipRect(sdl, nullptr);
    // RGBA32 fixes the byte order as r, g, b, a with no padding between rows. savePng and pixelAt
    // both rely on that layout.
    int rc = SDL_RenderReadPixels(sdl, nullptr, SDL_PIXELFORMAT_RGBA32, frame.data(), w * 4);
    if (clipped) SDL_RenderSetClipRect(sdl, &clip);
    if (rc != 0) {
        logError(std::string("cannot read the frame: ") + SDL_GetError());
        return false;
    }
    frameWidth = w, frameHeight = h;
    frameCaptured = true;
    return true;
}

Renderer::Renderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because the header only declares Impl, and unique_ptr needs the complete type to
// delete it.
Renderer::~Renderer() = default;

std::unique_ptr<Renderer> Renderer::createOffscreen(int width, int height) {
    width = std::clamp(width, 1, maxSide);
    height = std::clamp(height, 1, maxSide);
    auto impl = std::make_unique<Impl>();
    impl->target = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (impl->target) impl->sdl = SDL_CreateSoftwareRenderer(impl->target);
    // Covers both failures: without a surface no renderer is attempted, and sdl stays null.
    // Returning destroys impl, whose destructor frees a surface that was already made.
    if (!impl->sdl) {
        logError(std::string("cannot make an offscreen renderer: ") + SDL_GetError());
        return nullptr;
    }
    return std::unique_ptr<Renderer>(new Renderer(std::move(impl)));
}

// The window stays the caller's: the destructor destroys the renderer but not the window.
std::unique_ptr<Renderer> Renderer::createForWindow(SDL_Window* window) {
    if (!window) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->windowed = true;
    impl->sdl =
        SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!impl->sdl) impl->sdl = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!impl->sdl) {
        logError(std::string("cannot make a window renderer: ") + SDL_GetError());
        return nullptr;
    }
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(impl->sdl, &info) == 0) logInfo(std::string("renderer: ") + info.name);
    return std::unique_ptr<Renderer>(new Renderer(std::move(impl)));
}

// Asks SDL on each call, so the answer follows a resized window; it stays 0 if the query fails.
int Renderer::outputWidth() const {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(impl_->sdl, &w, &h);
    return w;
}

int Renderer::outputHeight() const {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(impl_->sdl, &w, &h);
    return h;
}

void Renderer::draw(GameObject& root, const Camera& camera) {
    Impl& d = *impl_;
    // The camera is borrowed for the walk only and the pointer is dropped afterwards. The public
    // colours are copied on each draw, so a change to them shows from the next frame on.
    d.camera = &camera;
    d.background = background;
    d.letterbox = letterbox;
    if (SDL_GetRendererOutputSize(d.sdl, &d.outputW, &d.outputH) != 0) return;
    d.clear(camera);
    d.drawObject(root, {}, true);
    d.camera = nullptr;
    d.frameDrawn = true;
    d.framePresented = false;
    // Drops the previous copy, so the next captureFrame reads the new pixels.
    d.frameCaptured = false;
}

bool Renderer::savePng(const std::string& path) {
    if (!impl_->captureFrame()) {
        logError("no frame to save as " + path);
        return false;
    }
    // The surface borrows the bytes of `frame` without copying them, so that vector must not
    // change until the surface is gone at the end of this function.
    SurfacePtr s(SDL_CreateRGBSurfaceWithFormatFrom(impl_->frame.data(), impl_->frameWidth,
                                                    impl_->frameHeight, 32, impl_->frameWidth * 4,
                                                    SDL_PIXELFORMAT_RGBA32));
    if (!s || IMG_SavePNG(s.get(), path.c_str()) != 0) {
        logError("cannot write " + path + ": " + IMG_GetError());
        return false;
    }
    return true;
}

Color Renderer::pixelAt(int x, int y) const {
    if (!impl_->captureFrame()) return {0, 0, 0, 0};
    if (x < 0 || y < 0 || x >= impl_->frameWidth || y >= impl_->frameHeight) return {0, 0, 0, 0};
    // Four bytes per pixel, rows from the top: in a frame 100 wide, pixel (3, 2) starts at byte (2
    // * 100 + 3) * 4 = 812.
    const uint8_t* p = &impl_->frame[(static_cast<size_t>(y) * impl_->frameWidth + x) * 4];
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}

void Renderer::present() {
    if (!impl_->windowed) return;
    SDL_RenderPresent(impl_->sdl);
    // What the window's back buffer holds after presenting is undefined.
    if (!impl_->frameCaptured) impl_->framePresented = true;
}

}  // namespace engine

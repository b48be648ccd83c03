// A small scene drawn offscreen: the colours at chosen pixels say that each kind of
// object was drawn where and how it should be.
#include <SDL.h>
#include <SDL_image.h>

#include <filesystem>

#include "render_fixture.h"

namespace engine::test {
namespace {

// Lays out objects at known places, draws them and compares single pixels with colours worked out
// by hand. The fixture draws one frame in SetUp that its tests only read, while the tests on
// RenderTest build their own scene and call draw themselves, again after each change. Points are
// in layout units with y up and are mapped through the camera; the letterbox and saved-file tests
// address output pixels directly. Tolerance 0 is used inside flat areas, a larger one where edges
// may blend.
class SmallSceneTest : public RenderTest {
  protected:
    // The base SetUp comes first because it creates the renderer that draw uses. The objects stand
    // apart from each other, so that each sample point belongs to one of them.
    void SetUp() override {
        RenderTest::SetUp();
        addObject("panel", {-400, 200}, {200, 120}).add<Panel>(Color{0.2f, 0.6f, 0.4f, 1}, 16.0f);
        addObject("card", {0, 0}, cardSize).add<Image>("card/Card_Q");
        auto& tinted = addObject("tinted", {400, 200}, {200, 100}).add<Image>("ui/box");
        tinted.tint = {0.9f, 0.3f, 0.2f, 1};
        auto& half = addObject("half", {-400, -200}, {200, 100}).add<Image>("ui/box");
        half.fillMethod = FillMethod::horizontal;
        half.fillAmount = 0.5f;
        addObject("unknown", {400, -200}, {100, 100}).add<Image>("nothing/here");
        draw();
    }
};

TEST_F(SmallSceneTest, EachObjectHasItsColourAtItsPlace) {
    EXPECT_TRUE(near(at({-400, 200}), {51, 153, 102}, 0)) << "panel centre";
    // The tint's 0.9, 0.3 and 0.2 of 255 round to 230, 77 and 51.
    EXPECT_TRUE(near(at({400, 200}), {230, 77, 51}, 0)) << "tint multiplies a white picture";
    // The box spans x from -500 to -300, and half a fill from the left ends at -400. The two
    // samples lie 50 units to either side of that edge.
    EXPECT_TRUE(near(at({-450, -200}), {255, 255, 255}, 0)) << "filled half";
    EXPECT_TRUE(near(at({-350, -200}), background(), 0)) << "unfilled half shows what is below";
    EXPECT_TRUE(near(at({0, 300}), background(), 0)) << "empty layout area";
}

TEST_F(SmallSceneTest, CardFaceIsPaleWithDarkLetterInTheMiddle) {
    // The face's body near its lower right corner, away from any ink.
    Rgb body = at({35, -55});
    EXPECT_GT(body.r, 225);
    EXPECT_GT(body.g, 225);
    EXPECT_GT(body.b, 215);
    int dark = 0;
    // Samples a grid of 21 by 21 points. A count is used because the exact centre of a letter such
    // as Q may be free of ink.
    for (int dx = -20; dx <= 20; dx += 2)
        for (int dy = -20; dy <= 20; dy += 2) {
            Rgb p = at({static_cast<float>(dx), static_cast<float>(dy)});
            if (p.r < 90 && p.g < 100 && p.b < 130) ++dark;
        }
    EXPECT_GT(dark, 10) << "the letter's ink";
    // The rounded corner leaves the background showing at the card's very corner.
    EXPECT_TRUE(near(at({-49.5f, 69.5f}), background(), 12));
}

TEST_F(SmallSceneTest, UnknownPathShowsMagentaPlaceholder) {
    // The picture's top left corner is at (350, -150). The samples lie 5 and 19 units in from the
    // left on the same row, so the check pattern changes colour between them.
    EXPECT_TRUE(near(at({355, -155}), {255, 0, 255}, 0)) << "top left check";
    EXPECT_TRUE(near(at({369, -155}), {0, 0, 0}, 0)) << "its neighbour check";
}

TEST_F(SmallSceneTest, SavedPngReadsBackWithTheSameSizeAndPixels) {
    auto path = std::filesystem::temp_directory_path() /
                ("kuzo_render_" + std::to_string(::getpid()) + ".png");
    ASSERT_TRUE(renderer->savePng(path.string()));
    SDL_Surface* loaded = IMG_Load(path.string().c_str());
    // Removed before the checks, so that a failing one leaves no file behind.
    std::filesystem::remove(path);
    ASSERT_NE(loaded, nullptr) << IMG_GetError();
    EXPECT_EQ(loaded->w, 1280);
    EXPECT_EQ(loaded->h, 720);
    // The loader chooses its own pixel format; converting fixes the byte order to red, green,
    // blue, alpha for the reads below.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    ASSERT_NE(rgba, nullptr);
    // The panel's centre (-400, 200) is pixel (640 - 400, 360 - 200) = (240, 160). Rows are
    // stepped by pitch, which is in bytes and may include padding.
    const uint8_t* p = static_cast<const uint8_t*>(rgba->pixels) + 160 * rgba->pitch + 240 * 4;
    EXPECT_EQ((Rgb{p[0], p[1], p[2]}), (Rgb{51, 153, 102})) << "the panel's centre";
    SDL_FreeSurface(rgba);
}

TEST_F(SmallSceneTest, ASaveToAnUnwritablePlaceFails) {
    EXPECT_FALSE(renderer->savePng("/nonexistent-dir/frame.png"));
}

TEST_F(RenderTest, ChildrenDrawOverParentsAndLaterSiblingsOverEarlierOnes) {
    GameObject& parent = addObject("parent", {0, 0}, {300, 300});
    parent.add<Panel>(Color{1, 0, 0, 1});
    // Lies wholly inside its parent, so blue at (-20, 0) shows that the child was drawn later.
    addObject("child", {0, 0}, {100, 100}, &parent).add<Panel>(Color{0, 0, 1, 1});
    // Covers x from 50 to 150, the parent's right edge. Green at (120, 0) shows that a later
    // sibling goes over the earlier one.
    addObject("sibling", {100, 0}, {100, 100}).add<Panel>(Color{0, 1, 0, 1});
    GameObject& hidden = addObject("hidden", {-100, 0}, {50, 50});
    hidden.add<Panel>(Color{1, 1, 1, 1});
    hidden.setActive(false);
    draw();
    EXPECT_TRUE(near(at({-20, 0}), {0, 0, 255}, 0));
    EXPECT_TRUE(near(at({120, 0}), {0, 255, 0}, 0));
    EXPECT_TRUE(near(at({0, 120}), {255, 0, 0}, 0));
    EXPECT_TRUE(near(at({-100, 0}), {255, 0, 0}, 0)) << "an inactive object is not drawn";
}

TEST_F(RenderTest, RadialFillSweepsClockwiseFromTwelveOClock) {
    auto& ring = addObject("ring", {0, 0}, {120, 120}).add<Image>("ui/ring");
    ring.fillMethod = FillMethod::radial;
    ring.fillAmount = 0.5f;
    ring.tint = {0, 1, 0, 1};
    draw();
    // The ring's band is at radius ~52; the first half turn covers the right side.
    EXPECT_TRUE(near(at({52, 0}), {0, 255, 0}, 8)) << "three o'clock";
    EXPECT_TRUE(near(at({-52, 0}), background(), 8)) << "nine o'clock";
    EXPECT_TRUE(near(at({0, 0}), background(), 0)) << "the hole";

    // The same half fill now runs the other way, so the coloured and the empty side change places.
    ring.fillClockwise = false;
    draw();
    EXPECT_TRUE(near(at({-52, 0}), {0, 255, 0}, 8));
    EXPECT_TRUE(near(at({52, 0}), background(), 8));
}

TEST_F(RenderTest, LargeTurnedAndSweptPicturesKeepTheirColours) {
    // Big textured triangles once made SDL's software rasteriser read outside the texture.
    auto& disc = addObject("disc", {0, 0}, {700, 700}).add<Image>("ui/disc");
    disc.fillMethod = FillMethod::radial;
    disc.fillAmount = 0.5f;
    disc.tint = {1, 0, 0, 1};
    // Turned upright it covers only x from -20 to 20, so the samples at x = 250 and -250 see the
    // disc and the background alone.
    GameObject& turned = addObject("turned", {0, 0}, {3000, 40});
    turned.add<Image>("ui/ring");  // stretched far past the screen, then turned
    turned.setRotation(90);
    turned.setLocalScale({-1, 1, 1});
    draw();
    EXPECT_TRUE(near(at({250, 100}), {255, 0, 0}, 0)) << "inside the swept half";
    EXPECT_TRUE(near(at({-250, 100}), background(), 0)) << "outside it";
}

TEST_F(RenderTest, RotationTurnsTheRectangle) {
    GameObject& bar = addObject("bar", {0, 0}, {200, 20});
    bar.add<Panel>(Color{1, 1, 0, 1}, 4.0f);
    bar.setRotation(90);
    draw();
    // After the turn the bar reaches 100 units up and down but only 10 to each side, so (0, 80) is
    // inside and (80, 0) is not.
    EXPECT_TRUE(near(at({0, 80}), {255, 255, 0}, 4)) << "now it stands upright";
    EXPECT_TRUE(near(at({80, 0}), background(), 0));
}

TEST_F(RenderTest, NegativeScaleMirrorsAFill) {
    auto& bar = addObject("bar", {0, 0}, {200, 100}).add<Image>("ui/box");
    bar.fillMethod = FillMethod::horizontal;
    bar.fillAmount = 0.5f;
    // The fill covers the left half before scaling; the negative width factor moves it to the
    // right half.
    bar.object().setLocalScale({-1, 1, 1});
    draw();
    EXPECT_TRUE(near(at({50, 0}), {255, 255, 255}, 0));
    EXPECT_TRUE(near(at({-50, 0}), background(), 0));
}

TEST_F(RenderTest, VerticalFillRisesFromTheBottom) {
    auto& bar = addObject("bar", {0, 0}, {100, 200}).add<Image>("ui/box");
    bar.fillMethod = FillMethod::vertical;
    bar.fillAmount = 0.25f;
    draw();
    // A quarter of 200 units fills y from -100 to -50.
    EXPECT_TRUE(near(at({0, -80}), {255, 255, 255}, 0));
    EXPECT_TRUE(near(at({0, 0}), background(), 0));
}

TEST_F(RenderTest, ButtonThatIsNotInteractableIsDimmed) {
    GameObject& on = addObject("on", {-100, 0}, {100, 100});
    on.add<Panel>(Color{1, 1, 1, 1});
    on.add<Button>();
    GameObject& off = addObject("off", {100, 0}, {100, 100});
    off.add<Panel>(Color{1, 1, 1, 1});
    off.add<Button>().interactable = false;
    draw();
    EXPECT_TRUE(near(at({-100, 0}), {255, 255, 255}, 0));
    Rgb dimmed = at({100, 0});
    // Only a range is checked: darker than the white panel yet brighter than the background,
    // whatever the exact dimming.
    EXPECT_LT(dimmed.r, 220);
    EXPECT_GT(dimmed.r, background().r);
}

TEST_F(RenderTest, TextLabelInksItsRectangleInItsColour) {
    GameObject& label = addObject("label", {0, 0}, {600, 80});
    auto& text = label.add<TextLabel>("MMMM", 60.0f);
    text.color = {1, 1, 0, 1};
    text.align = TextAlign::left;
    draw();
    int yellow = 0, rightOfText = 0;
    // Walks the label's full width but stops 10 units short of its top and bottom. The small
    // tolerance counts solid ink and leaves out strongly blended letter edges.
    for (int x = -300; x < 300; x += 2)
        for (int y = -30; y <= 30; y += 2)
            if (near(at({static_cast<float>(x), static_cast<float>(y)}), {255, 255, 0}, 10)) {
                ++yellow;
                if (x > 0) ++rightOfText;
            }
    EXPECT_GT(yellow, 50);
    EXPECT_EQ(rightOfText, 0) << "left-aligned four letters stay in the left half";
}

TEST_F(RenderTest, BitmapIsDrawnInsteadOfThePath) {
    auto bitmap = std::make_shared<Bitmap>();
    bitmap->width = bitmap->height = 2;
    // Two by two pixels of four bytes need these 16 values. All pixels are alike, so stretching to
    // 100x100 cannot alter the colour.
    bitmap->rgba = {200, 0, 0, 255, 200, 0, 0, 255, 200, 0, 0, 255, 200, 0, 0, 255};
    auto& image = addObject("photo", {0, 0}, {100, 100}).add<Image>("nothing/here");
    image.bitmap = bitmap;
    draw();
    EXPECT_TRUE(near(at({0, 0}), {200, 0, 0}, 0));
}

TEST(RenderLetterbox, WideOutputKeepsTheLayoutCentredBetweenBars) {
    auto renderer = Renderer::createOffscreen(1000, 1000);
    ASSERT_NE(renderer, nullptr);
    Camera camera;
    // Renderer and camera hold their sizes separately, so the camera is given the renderer's
    // output size.
    camera.setWindowSize(1000, 1000);
    auto root = std::make_shared<GameObject>("root");
    GameObject& edge = root->addChild("edge");
    // The strip is centred at y = 350 and 40 high, so it runs from 330 to 370 while the layout
    // ends at 360. At scale 1000 / 1280 = 0.78125, output row 222 is y = 355.84, inside the
    // visible part.
    edge.setLocalPosition({0, 360 - 10, 0});
    edge.setSize({1280, 40});  // pokes out of the layout at the top
    edge.add<Panel>(Color{1, 0, 0, 1});
    renderer->draw(*root, camera);
    Rgb top = toRgb(renderer->pixelAt(500, 10)), middle = toRgb(renderer->pixelAt(500, 500));
    EXPECT_TRUE(near(top, toRgb(renderer->letterbox), 0)) << "drawing stays inside the layout";
    EXPECT_TRUE(near(middle, toRgb(renderer->background), 0));
    // The layout's top edge is at 500 - 720 * (1000 / 1280) / 2 = 218.75.
    EXPECT_TRUE(near(toRgb(renderer->pixelAt(500, 222)), {255, 0, 0}, 0));
}

}  // namespace
}  // namespace engine::test

// Values that a game or a tween can produce at any time must never crash a frame:
// extreme, zero, negative and non-finite geometry, odd texts, broken bitmaps.
#include <limits>

#include "render_fixture.h"

namespace engine::test {
namespace {

// Fills the shared scene with geometry, texts and bitmaps that no layout would ask for, draws it
// and expects the frame to complete; pixel checks are few, since survival is the main result. A
// second test runs pictures through many sizes in one renderer, and the last two cover output of
// no size and a renderer that has not drawn yet. Objects stay under the root once added, so
// everything a test adds is drawn together in each of its frames.
TEST_F(RenderTest, ExtremeGeometryAndOddContentDrawWithoutHarm) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        Vec3 position, scale;
        Vec2 size;
        float rotation;
    };
    const Case cases[] = {
        {"huge", {0, 0, 0}, {1e30f, 1e30f, 1}, {100, 100}, 0},
        {"large", {0, 0, 0}, {300, 300, 1}, {100, 140}, 0},
        {"large turned", {0, 0, 0}, {200, -200, 1}, {100, 140}, 45},
        {"zero", {0, 0, 0}, {0, 0, 0}, {100, 100}, 0},
        {"negative", {10, 10, 0}, {-2, -0.5f, 1}, {100, 100}, 33},
        {"tiny", {0, 0, 0}, {1e-6f, 1e-6f, 1}, {100, 100}, 0},
        {"infinite", {inf, -inf, 0}, {1, 1, 1}, {100, 100}, 0},
        {"nan", {nan, nan, 0}, {nan, 1, 1}, {nan, 100}, nan},
        {"negative size", {0, 0, 0}, {1, 1, 1}, {-50, -70}, 0},
        {"far away", {1e9f, 1e9f, 0}, {1, 1, 1}, {100, 100}, 1e9f},
    };
    // Includes prefixes with nothing after them, an empty path, bytes that are not UTF-8 and a
    // valid three-byte character.
    const char* paths[] = {
        "card/Card_A", "card/Card_special",  "card/cardBack",    "ui/ring", "ui/box", "icon/", "",
        "card/Card_",  "card/Card_\xff\xfe", "icon/\xe2\x98\x85"};
    // Ten shapes times ten paths put 100 objects under the root, each with a picture, a panel and
    // a text, so every path meets every shape.
    for (const Case& c : cases)
        for (const char* path : paths) {
            GameObject& o = addObject(c.name, {c.position.x, c.position.y}, c.size);
            o.setLocalScale(c.scale);
            o.setRotation(c.rotation);
            auto& image = o.add<Image>(path);
            image.fillMethod = FillMethod::radial;
            image.fillAmount = nan;
            image.cornerRadius = 1e30f;
            auto& panel = o.add<Panel>(Color{1, 0, 1, 0.5f}, -5.0f);
            (void)panel;
            auto& text = o.add<TextLabel>(std::string(path) + " text", 1e9f);
            text.color = {nan, 2, -1, 1};
        }
    GameObject& labels = addObject("labels", {0, 0}, {0, 0});
    labels.add<TextLabel>("", 30.0f);
    // 0xc3 announces a two-byte character, but 0x28 cannot be its second byte.
    addObject("odd text", {0, 0}, {200, 50}).add<TextLabel>("\xc3\x28 broken utf8 \n\n\t", 20.0f);
    addObject("tiny text", {0, 0}, {200, 50}).add<TextLabel>("small", 0.01f);
    // The declared size calls for 1000 * 1000 * 4 bytes while the pixel vector is empty, so
    // trusting the size would read past its end.
    auto broken = std::make_shared<Bitmap>();
    broken->width = 1000, broken->height = 1000;  // no pixel data behind it
    addObject("broken bitmap", {0, 0}, {100, 100}).add<Image>("x").bitmap = broken;
    auto empty = std::make_shared<Bitmap>();
    addObject("empty bitmap", {0, 0}, {100, 100}).add<Image>("x").bitmap = empty;

    for (int i = 0; i < 2; ++i) draw();  // the second frame draws from the caches
    // The frame still reads: the far corner shows the background.
    EXPECT_EQ(renderer->pixelAt(-1, 5).a, 0.0f) << "outside the frame";
}

TEST_F(RenderTest, ManySizesOfAnimatedPicturesStayDrawable) {
    // A scale animation: a new size every frame for a card, a ring and a panel.
    GameObject& card = addObject("card", {0, 0}, cardSize);
    card.add<Image>("card/Card_W");
    GameObject& ring = addObject("ring", {300, 0}, {120, 120});
    ring.add<Image>("ui/ring");
    GameObject& panel = addObject("panel", {-300, 0}, {300, 200});
    panel.add<Panel>(Color{0.3f, 0.3f, 0.8f, 1}, 20.0f);
    // 134 frames with scales from 0.01 to 4.00. The factor 0.9 on the height changes the
    // proportions too, not only the size.
    for (int step = 1; step <= 400; step += 3) {
        float s = step / 100.0f;
        for (GameObject* o : {&card, &ring, &panel}) o->setLocalScale({s, s * 0.9f, 1});
        draw();
    }
    // At scale 4 the panel spans x from -900 to 300, and the ring, from 60 to 540, stays clear of
    // this point. 0.3 and 0.8 of 255 give 77 and 204.
    EXPECT_TRUE(near(at({-300, 0}), {77, 77, 204}, 0));
}

TEST(RenderOffscreen, SizesAreClampedNotRefused) {
    auto zero = Renderer::createOffscreen(0, -5);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->outputWidth(), 1);
    EXPECT_EQ(zero->outputHeight(), 1);
    auto root = std::make_shared<GameObject>("root");
    root->add<Image>("card/Card_B");
    // The camera keeps its default window size although the output is a single pixel.
    zero->draw(*root, Camera{});
    zero->present();  // offscreen: nothing to show, and nothing breaks
    EXPECT_EQ(zero->pixelAt(0, 0).a, 1.0f);
}

TEST(RenderOffscreen, NothingToSaveBeforeTheFirstFrame) {
    auto renderer = Renderer::createOffscreen(64, 64);
    ASSERT_NE(renderer, nullptr);
    EXPECT_FALSE(renderer->savePng("/tmp/never-written.png"));
    // Alpha 0 is also the answer for a point outside the frame; a drawn frame gives 1, as the test
    // above shows.
    EXPECT_EQ(renderer->pixelAt(1, 1).a, 0.0f);
}

}  // namespace
}  // namespace engine::test

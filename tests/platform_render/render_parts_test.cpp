// The renderer's parts on their own: the bounded cache, the painted pictures and the
// values printed on card faces.
#include <gtest/gtest.h>

#include <string>

#include "platform/pictures.h"
#include "platform/render_cache.h"
#include "platform/render_pictures.h"
#include "platform/render_text.h"

namespace engine {
namespace {

// Checks the drawing helpers without a renderer: the cache through its insert and find calls, the
// card values through a table, and the painted pictures by reading bytes straight from their
// canvases. Those bytes are four to a pixel, row after row, with alpha last, which is what the
// index sums in the picture tests rely on.
TEST(LruCache, EvictsTheLeastRecentlyUsedEntryBeyondItsCapacity) {
    LruCache<std::string, int> cache(2);
    cache.insert("a", 1);
    cache.insert("b", 2);
    ASSERT_NE(cache.find("a"), nullptr);  // "a" is now the most recently used
    cache.insert("c", 3);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.find("b"), nullptr);
    EXPECT_EQ(*cache.find("a"), 1);
    EXPECT_EQ(*cache.find("c"), 3);
    cache.insert("a", 10);  // replacing keeps one entry per key
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(*cache.find("a"), 10);
}

// Codes are matched whole and by case: "a", "AB" and the empty text are worth 0 and are no error.
TEST(CardFaceValue, MatchesTheScoringTable) {
    const std::pair<const char*, int> cases[] = {
        {"A", 1},  {"U", 1},        {"L", 3}, {"S", 3}, {"T", 3},  {"B", 5},
        {"J", 5},  {"K", 5},        {"X", 5}, {"Z", 5}, {"P", 10}, {"Q", 10},
        {"W", 10}, {"special", 20}, {"", 0},  {"a", 0}, {"AB", 0}, {"?", 0}};
    for (auto [code, value] : cases) EXPECT_EQ(paint::cardFaceValue(code), value) << code;
}

// Looks for one opaque pixel of exactly 255, 0, 255, so a blended edge does not count.
bool hasPlaceholderMagenta(const paint::Canvas& c) {
    const auto& b = c.bytes();
    for (size_t i = 0; i + 3 < b.size(); i += 4)
        if (b[i] == 255 && b[i + 1] == 0 && b[i + 2] == 255 && b[i + 3] == 255) return true;
    return false;
}

TEST(PaintedPictures, EveryCardOfTheCatalogueIsPaintedNotAPlaceholder) {
    FontCache fonts;
    std::vector<std::string> codes{"special"};
    for (char c = 'A'; c <= 'Z'; ++c) codes.emplace_back(1, c);
    for (const auto& code : codes) {
        PictureInfo info = describePicture("card/Card_" + code);
        ASSERT_EQ(info.kind, PictureKind::cardFace) << code;
        paint::Canvas face = paint::paintCardFace(info.code, 100, 140, fonts);
        EXPECT_FALSE(hasPlaceholderMagenta(face)) << code;
        // Opaque in the middle, transparent at the rounded corner.
        EXPECT_EQ(face.bytes()[(70 * 100 + 50) * 4 + 3], 255) << code;
        EXPECT_EQ(face.bytes()[3], 0) << code;
    }
    // The counter-check: without it, a search that never found magenta would let all the cards
    // pass.
    paint::Canvas placeholder = paint::paintPlaceholder("missing", 100, 100, fonts);
    EXPECT_TRUE(hasPlaceholderMagenta(placeholder));
}

TEST(PaintedPictures, RingHasAHoleAndABand) {
    paint::Canvas ring = paint::paintRing(120, 120);
    // The factor 120 is the canvas width. The band is probed 52 pixels right of the centre, at
    // (112, 60), which is byte (60 * 120 + 112) * 4 + 3 = 29251.
    auto alphaAt = [&](int x, int y) { return ring.bytes()[(y * 120 + x) * 4 + 3]; };
    EXPECT_EQ(alphaAt(60, 60), 0);
    EXPECT_EQ(alphaAt(60 + 52, 60), 255);
    EXPECT_EQ(alphaAt(0, 0), 0);
}

}  // namespace
}  // namespace engine

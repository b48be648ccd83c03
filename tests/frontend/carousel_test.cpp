// The level carousel driven by the pointer, as a player drags and taps it.
#include <gtest/gtest.h>

#include "frontend/level_scroll.h"
#include "tests/frontend/front_fixture.h"

namespace frontend::testing {
namespace {

// The pointer goes in at y 30 in layout units, with x 0 as the centre. The drag helper leaves the
// pointer down, so a test can look at the held state before release lifts it.
class Carousel : public FrontFixture {
  protected:
    void SetUp() override { open("levelSelectPage"); }

    engine::GameObject& carousel() {
        return *find("levelSelectPage/levelScroll/carouselAnchor/carousel");
    }
    float level() { return store().getFloat("currentLevel"); }
    bool frameShown() { return shown("levelSelectPage/levelScroll/carouselAnchor/frame"); }

    // Presses at the centre, drags by dx layout units in steps, and keeps holding.
    void drag(float dx) {
        engine().input().pointerDownAt({0, 30});
        engine().frame(1.0 / 60);
        // Ten moves with a frame after each let the carousel follow the pointer step by step; a
        // drag of -300 goes through -30, -60 and so on to -300.
        for (int i = 1; i <= 10; ++i) {
            engine().input().pointerMoveTo({dx * i / 10, 30});
            engine().frame(1.0 / 60);
        }
    }
    void release(float x) {
        engine().input().pointerUpAt({x, 30});
        // Lifting the pointer only starts the move to the resting place, so the clock runs on for
        // 0.3 s before anything is checked.
        engine().runFor(0.3);
    }
};

TEST_F(Carousel, OpeningStoresTheLevelUnderTheCentre) {
    EXPECT_EQ(level(), 3);
    EXPECT_EQ(store().getFloat("currentRound"), 1);
    EXPECT_TRUE(frameShown());
}

TEST_F(Carousel, DragChoosesByBandAndReleaseRestsOnTheLevel) {
    struct Case {
        float dragBy;  // layout units; the cards stand 260 apart
        float levelWhileHeld;
        float restingX;
    };
    // The rows fit 260 units of drag for each 40 of carousel x. So -560 comes to about -86, which
    // lies in the band of level 6 and rests at -120.
    const Case cases[] = {{-100, 3, 0},     {-150, 4, -40},   {-300, 4, -40}, {-560, 6, -120},
                          {-1000, 7, -160}, {-5000, 9, -240}, {400, 3, 0}};
    for (const Case& c : cases) {
        // Each drag has to start from x 0. Begun at the -40 where the -150 case rests, the -300
        // drag would end beyond the band of level 4.
        open("levelSelectPage");
        drag(c.dragBy);
        EXPECT_FALSE(frameShown());
        EXPECT_EQ(level(), c.levelWhileHeld) << "drag " << c.dragBy;
        release(c.dragBy);
        EXPECT_EQ(carousel().localPosition().x, c.restingX) << "drag " << c.dragBy;
        EXPECT_EQ(level(), c.levelWhileHeld);
        EXPECT_TRUE(frameShown());
        engine::GameObject* chosen =
            carousel().find("level" + std::to_string(int(c.levelWhileHeld)));
        EXPECT_EQ(chosen->siblingIndex(), carousel().childCount() - 1) << "chosen card on top";
        EXPECT_FLOAT_EQ(chosen->localScale().x, 1);
    }
}

TEST_F(Carousel, DragStopsAtBothEnds) {
    drag(5000);
    EXPECT_EQ(carousel().localPosition().x, 0);
    release(5000);
    drag(-50000);
    EXPECT_FLOAT_EQ(carousel().localPosition().x, -240);
}

TEST_F(Carousel, NeighboursShrinkAroundTheChosenCard) {
    engine().runFor(0.3);
    // Each card away from the chosen one takes off 0.166, so the sixth neighbour is left with 1 -
    // 6 * 0.166 = 0.004.
    const float expected[] = {1, 0.834f, 0.668f, 0.502f, 0.336f, 0.17f, 0.004f};
    for (int l = 3; l <= 9; ++l)
        EXPECT_NEAR(carousel().find("level" + std::to_string(l))->localScale().x, expected[l - 3],
                    1e-4f);
}

TEST_F(Carousel, ATapBesideTheCentrePicksThatCard) {
    // No move comes between press and release, so this is a tap. 520 is two cards of 260 right of
    // the centre: level 3 + 2 = 5, resting at 2 * -40 = -80.
    engine().input().pointerDownAt({520, 30});
    engine().input().pointerUpAt({520, 30});
    engine().runFor(0.3);
    EXPECT_EQ(level(), 5);
    EXPECT_EQ(carousel().localPosition().x, -80);
}

}  // namespace
}  // namespace frontend::testing

/*
 * Checks the easing curves at single points and the tweens that move, scale, rotate and fill an
 * object over game time. The fixture opens a scene with one object and advances it in steps of a
 * hundredth of a second. Tests start tweens through the scene's manager, advance, and read the
 * object's state along with completion counts. They also cover delays, stopping by id, loops,
 * paused time and destroyed objects.
 */
#include <gtest/gtest.h>

#include "platform/components.h"
#include "platform/easing.h"
#include "platform/engine.h"

using namespace engine;

namespace {

struct EaseCase {
    Ease ease;
    float t, expected;
};

TEST(Easing, CurvesAtChosenPoints) {
    // The "back" curves leave the range 0 to 1, so results must not be clamped. outBack mirrors
    // inBack: 1 - (-0.0876975) = 1.0876975. The two outBounce points lie on different arcs of the
    // bounce, and the last row checks the exact ends.
    const EaseCase cases[] = {
        {Ease::linear, 0.25f, 0.25f},       {Ease::outQuad, 0.5f, 0.75f},
        {Ease::inBack, 0.5f, -0.0876975f},  {Ease::outBack, 0.5f, 1.0876975f},
        {Ease::outBounce, 0.5f, 0.765625f}, {Ease::outBounce, 0.9f, 0.988125f},
        {Ease::inBack, 1.0f, 1.0f},         {Ease::outBack, 0.0f, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(applyEase(c.ease, c.t), c.expected, 1e-4)
            << static_cast<int>(c.ease) << " at " << c.t;
}

// A scene with one object, advanced by the test in fixed steps.
class TweenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        engine.registerScene("test", [this](Scene& s) { object = &s.root().addChild("card"); });
        engine.openScene("test");
    }
    // Fetched from the current scene on each call, because the manager belongs to the scene.
    TweenManager& tweens() { return engine.scene()->tweens(); }
    void advance(double seconds) { engine.runFor(seconds, 0.01); }

    Engine engine;
    GameObject* object = nullptr;
};

TEST_F(TweenTest, MoveWithDelayStartsFromWhereTheObjectIsWhenTheDelayEnds) {
    object->setLocalPosition({0, 0, 0});
    tweens().moveLocal(*object, {100, -200, 0}, 1.0f).delay(0.5f).ease(Ease::linear);
    advance(0.25);
    object->setLocalPosition({50, 0, 0});  // moved by someone else during the delay
    advance(0.25);
    // Half of the one-second move is done: from 50 to 100 that is 75. Had the start been taken
    // when the tween was created, x would be 50.
    advance(0.5);
    EXPECT_NEAR(object->localPosition().x, 75, 0.6);
    EXPECT_NEAR(object->localPosition().y, -100, 1.2);
    advance(0.6);
    EXPECT_EQ(object->localPosition(), (Vec3{100, -200, 0}));
    // A finished tween must leave the manager as well as reach its exact target.
    EXPECT_EQ(tweens().count(), 0u);
}

TEST_F(TweenTest, SnappingKeepsWholeUnitsWhileMoving) {
    object->setLocalPosition({0, 7, 0});
    tweens().moveLocalX(*object, 105, 0.3f).snapping();
    // 25 steps of 0.013 s ask for 0.325 s in all, slightly more than the tween's 0.3 s, so the
    // check after the loop sees its end.
    for (int i = 0; i < 25; ++i) {
        advance(0.013);
        float x = object->localPosition().x;
        EXPECT_EQ(x, std::round(x));
        EXPECT_EQ(object->localPosition().y, 7);  // the other axis is left alone
    }
    EXPECT_EQ(object->localPosition().x, 105);
}

TEST_F(TweenTest, StoppedTweenStaysWhereItIsAndNeverCompletes) {
    auto& img = object->add<Image>("ui/ring");
    int completed = 0, otherCompleted = 0;
    tweens().fill(*object, 0.0f, 10.0f).ease(Ease::linear).id("playerTimer").onComplete([&] {
        ++completed;
    });
    // Has no id, so stopping "playerTimer" must leave it alone although both act on the same
    // object.
    tweens().scale(*object, {2, 2, 2}, 1.0f).onComplete([&] { ++otherCompleted; });
    advance(5.0);
    EXPECT_NEAR(img.fillAmount, 0.5f, 0.01f);
    // stop() returns how many tweens it ended.
    EXPECT_EQ(tweens().stop("playerTimer"), 1);
    advance(10.0);
    EXPECT_NEAR(img.fillAmount, 0.5f, 0.01f);
    EXPECT_EQ(completed, 0);
    EXPECT_EQ(otherCompleted, 1);  // a tween on the same object with another id went on
}

TEST_F(TweenTest, CompletionRunsOnceWithFinalValueAndMayStartAnotherTween) {
    std::vector<float> seen;
    tweens().scaleX(*object, 0.0f, 0.2f).onComplete([&] {
        seen.push_back(object->localScale().x);
        // Adds a tween while the manager is still handling the completion of another, so starting
        // one from a callback has to work.
        tweens().scale(*object, {1, 1, 1}, 0.2f);
    });
    advance(0.3);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], 0.0f);
    advance(0.3);
    EXPECT_EQ(object->localScale(), (Vec3{1, 1, 1}));
}

TEST_F(TweenTest, LoopsYoyoAndTimeScale) {
    tweens().rotate(*object, 90, 1.0f).ease(Ease::linear).loops(2, LoopType::yoyo);
    // The first loop turns from 0 to 90 and the second turns back; half a second into the second
    // gives 45. After 2.1 s both are over and the angle is 0 again.
    advance(1.5);
    EXPECT_NEAR(object->rotation(), 45, 1.0);
    advance(0.6);
    EXPECT_EQ(object->rotation(), 0);
    engine.clock().setTimeScale(0);
    tweens().moveLocalY(*object, 50, 1.0f);
    advance(2.0);
    EXPECT_EQ(object->localPosition().y, 0);  // paused game time holds game tweens
}

TEST_F(TweenTest, TweenOfDestroyedObjectEndsWithoutCompletion) {
    int completed = 0;
    // The object is destroyed before the tween has advanced at all. The manager must drop the
    // tween without calling back.
    tweens().moveLocal(*object, {10, 10, 0}, 0.5f).onComplete([&] { ++completed; });
    object->destroy();
    advance(1.0);
    EXPECT_EQ(completed, 0);
    EXPECT_EQ(tweens().count(), 0u);
}

}  // namespace

/*
 * Drives the engine's pointer input with world positions and checks which object receives the
 * events, in what order, and when a button counts a click. The fixture builds two overlapping
 * cards, whose recorders append to one shared list, and a button away from them. Tests press, move
 * and release, run a frame, then compare the list or the click count. A separate test covers the
 * camera's conversion between window pixels and world units.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/components.h"
#include "platform/controller.h"
#include "platform/engine.h"

using namespace engine;

namespace {

class Recorder : public Controller {
  public:
    // Must be set before the first event arrives, because note() writes through it unchecked. The
    // list belongs to the fixture.
    std::vector<std::string>* events = nullptr;
    bool onPointerDown(const PointerEvent&) override { return note("down"); }
    bool onPointerUp(const PointerEvent&) override { return note("up"); }
    bool onBeginDrag(const PointerEvent&) override { return note("begin"); }
    bool onDrag(const PointerEvent& e) override {
        lastDrag = e.worldPosition;
        return note("drag");
    }
    bool onEndDrag(const PointerEvent&) override { return note("end"); }
    Vec2 lastDrag{};

  private:
    // Logs "name:event", so one list shows both the receiver and the order across objects.
    bool note(const char* what) {
        events->push_back(object().name() + ":" + what);
        return true;
    }
};

class InputTest : public ::testing::Test {
  protected:
    // Cards are 100 wide around their position: "below" spans x from -50 to 50 and "above" from 0
    // to 100. A tap at 25 hits both, one at -40 just "below".
    GameObject& card(GameObject& parent, const std::string& name, Vec3 pos) {
        GameObject& o = parent.addChild(name);
        o.setLocalPosition(pos);
        o.setSize({100, 140});
        o.add<Image>("card/Card_A");
        o.add<Recorder>().events = &events;
        return o;
    }
    void SetUp() override {
        engine.registerScene("s", [this](Scene& s) {
            card(s.root(), "below", {0, 0, 0});
            card(s.root(), "above", {50, 0, 0});  // drawn later: on top where they overlap
            GameObject& btn = s.root().addChild("button");
            btn.setLocalPosition({-400, 0, 0});
            btn.add<Panel>();
            btn.add<Button>([this] { ++clicks; });
        });
        engine.openScene("s");
    }
    void tap(Vec2 world) {
        engine.input().pointerDownAt(world);
        engine.input().pointerUpAt(world);
        engine.frame(0.016);
    }
    // Declared before the engine and so destroyed after it; recorders in the scene keep a pointer
    // to this list.
    std::vector<std::string> events;
    int clicks = 0;
    Engine engine;
};

TEST_F(InputTest, ReleaseGoesToTopmostObject) {
    tap({25, 0});
    EXPECT_EQ(events, (std::vector<std::string>{"above:down", "above:up"}));
    events.clear();
    tap({-40, 0});
    EXPECT_EQ(events, (std::vector<std::string>{"below:down", "below:up"}));
    events.clear();
    // With the upper card inactive, the same point must reach the card underneath.
    engine.scene()->find("above")->setActive(false);
    tap({25, 0});
    EXPECT_EQ(events, (std::vector<std::string>{"below:down", "below:up"}));
}

TEST_F(InputTest, DragSequenceStaysWithPressedObject) {
    Input& in = engine.input();
    in.pointerDownAt({-40, 0});
    // Two units of movement are still a press. The next move crosses the threshold and yields both
    // "begin" and the first "drag".
    in.pointerMoveTo({-38, 0});  // below the threshold: no drag yet
    in.pointerMoveTo({200, 100});
    in.pointerMoveTo({300, 100});
    // The release is far from the card, yet "end" and then "up" go to it because it took the
    // press.
    in.pointerUpAt({300, 100});
    engine.frame(0.016);
    EXPECT_EQ(events, (std::vector<std::string>{"below:down", "below:begin", "below:drag",
                                                "below:drag", "below:end", "below:up"}));
    auto* rec = engine.scene()->find("below")->get<Recorder>();
    EXPECT_NEAR(rec->lastDrag.x, 300, 0.01);
    EXPECT_NEAR(rec->lastDrag.y, 100, 0.01);
}

TEST_F(InputTest, ButtonClicksOnlyWhenInteractableAndReleasedOverIt) {
    tap({-400, 0});
    EXPECT_EQ(clicks, 1);
    engine.scene()->find("button")->get<Button>()->interactable = false;
    tap({-400, 0});
    EXPECT_EQ(clicks, 1);
    engine.scene()->find("button")->get<Button>()->interactable = true;
    engine.input().pointerDownAt({-400, 0});
    // Pressed on the button but released 300 units above it, which must not count as a click.
    engine.input().pointerUpAt({-400, 300});
    engine.frame(0.016);
    EXPECT_EQ(clicks, 1);
}

TEST(Camera, LetterboxedScreenToWorld) {
    Camera cam;
    cam.setWindowSize(1280, 720);
    Vec2 w = cam.screenToWorld({640, 360});
    EXPECT_NEAR(w.x, 0, 1e-4);
    EXPECT_NEAR(w.y, 0, 1e-4);
    // The view is 1280 by 720 units, so at this width the scale stays 1 and each bar is (1000 -
    // 720) / 2 = 140 pixels high. Pixel (0, 140) is therefore the view's top left corner, (-640,
    // 360), with y pointing up in the world.
    cam.setWindowSize(1280, 1000);  // taller window: bars above and below
    Vec2 top = cam.screenToWorld({0, 140});
    EXPECT_NEAR(top.x, -640, 1e-3);
    EXPECT_NEAR(top.y, 360, 1e-3);
    Vec2 back = cam.worldToScreen(cam.screenToWorld({321, 456}));
    EXPECT_NEAR(back.x, 321, 1e-3);
    EXPECT_NEAR(back.y, 456, 1e-3);
}

}  // namespace

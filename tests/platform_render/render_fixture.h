// An offscreen 1280x720 renderer and a scene root for drawing tests, with helpers that
// read pixels in layout coordinates.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "platform/components.h"
#include "platform/game_object.h"
#include "platform/input.h"
#include "platform/render.h"

namespace engine::test {

struct Rgb {
    int r, g, b;
    friend bool operator==(Rgb, Rgb) = default;
};

inline std::ostream& operator<<(std::ostream& os, Rgb c) {
    return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

inline Rgb toRgb(Color c) {
    return {static_cast<int>(std::lround(c.r * 255)), static_cast<int>(std::lround(c.g * 255)),
            static_cast<int>(std::lround(c.b * 255))};
}

// Each channel within `tolerance` of the expected one.
inline ::testing::AssertionResult near(Rgb actual, Rgb expected, int tolerance = 2) {
    if (std::abs(actual.r - expected.r) <= tolerance &&
        std::abs(actual.g - expected.g) <= tolerance &&
        std::abs(actual.b - expected.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " is not near " << expected;
}

class RenderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        renderer = Renderer::createOffscreen(1280, 720);
        ASSERT_NE(renderer, nullptr);
    }

    GameObject& addObject(const char* name, Vec2 at, Vec2 size, GameObject* parent = nullptr) {
        GameObject& o = (parent ? *parent : *root).addChild(name);
        o.setLocalPosition({at.x, at.y, 0});
        o.setSize(size);
        return o;
    }

    void draw() { renderer->draw(*root, camera); }

    // The pixel at a layout point (y up, origin at the centre).
    Rgb at(Vec2 world) const {
        Vec2 s = camera.worldToScreen(world);
        return toRgb(renderer->pixelAt(static_cast<int>(s.x), static_cast<int>(s.y)));
    }
    Rgb background() const { return toRgb(renderer->background); }

    std::unique_ptr<Renderer> renderer;
    std::shared_ptr<GameObject> root = std::make_shared<GameObject>("root");
    Camera camera;
};

}  // namespace engine::test

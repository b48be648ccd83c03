// The window on SDL's dummy video driver: SDL events become engine input, and closing
// the window ends the loop.
#include "platform/window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/components.h"
#include "platform/engine.h"
#include "platform/render.h"

namespace engine {
namespace {

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The last argument 0 keeps a value already in the environment, so a driver chosen outside
        // wins. Both are set before the window opens, when SDL picks its drivers.
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_RENDER_DRIVER", "software", 0);
        window = Window::open({});
        ASSERT_NE(window, nullptr);
    }
    // SDL_PushEvent returns 1 when the event is queued, 0 when it is filtered out and a negative
    // number on error. A failed ASSERT here returns from push, not from the calling test.
    static void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
    static SDL_Event mouseButton(Uint32 type, int x, int y) {
        SDL_Event e{};
        e.type = type;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = x, e.button.y = y;
        return e;
    }
    std::unique_ptr<Window> window;
};

TEST_F(WindowTest, ClickAndEscapeReachTheEngineAndCloseEndsTheLoop) {
    Engine engine;
    int clicks = 0, backs = 0;
    engine.registerScene("s", [&](Scene& scene) {
        GameObject& b = scene.root().addChild("button");
        b.setSize({200, 100});
        b.add<Panel>(Color{1, 1, 1, 1});
        b.add<Button>([&] { ++clicks; });
    });
    engine.openScene("s");
    push(mouseButton(SDL_MOUSEBUTTONDOWN, 640, 360));
    push(mouseButton(SDL_MOUSEBUTTONUP, 640, 360));
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_ESCAPE;
    push(key);
    // Press, release and key are drained in one pump, and the single frame after it must still
    // count one click.
    ASSERT_TRUE(window->pumpEvents(engine.input()));
    engine.frame(1.0 / 60);
    if (engine.input().backPressed()) ++backs;
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(backs, 1);

    auto renderer = Renderer::createForWindow(window->sdlWindow());
    ASSERT_NE(renderer, nullptr);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    // Queued before the loop starts, because runWindowed blocks until it sees a close.
    push(quit);
    EXPECT_EQ(runWindowed(engine, *window, *renderer), 0);  // returns once the window closes
}

}  // namespace
}  // namespace engine

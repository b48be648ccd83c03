// One headless frame of a scene with 500 objects and 200 running tweens (the tweens loop
// forever so that every frame steps all of them), plus a few controllers with tasks.
#include <benchmark/benchmark.h>

#include "platform/components.h"
#include "platform/controller.h"
#include "platform/engine.h"

namespace {

// Times one Engine::frame call on a fixed scene, with a step of 1/60 s of scene time however long
// the frame really takes. buildScene is registered under a name and runs through openScene; each
// of its ten containers carries a Ticker, which adds a per-frame update and a waiting coroutine to
// the cost of the tweens.
class Ticker : public engine::Controller {
  public:
    int frames = 0;
    void update() override { ++frames; }
    // Never finishes; at 1/60 s a frame, a wait of 0.5 s spans about 30 frames, so in most frames
    // the task is only waiting.
    engine::Task pulse() {
        for (;;) co_await engine::wait(0.5);
    }
    void start() override { startTask(pulse()); }
};

void buildScene(engine::Scene& s) {
    engine::GameObject& root = s.root();
    for (int c = 0; c < 10; ++c) {
        engine::GameObject& cont = root.addChild("cont" + std::to_string(c));
        cont.add<Ticker>();
        for (int i = 0; i < 49; ++i) {
            engine::GameObject& o = cont.addChild("card" + std::to_string(i));
            o.add<engine::Image>("card/Card_A");
            o.setLocalPosition({static_cast<float>(i * 10), static_cast<float>(c * 10), 0});
        }
    }
    int tweens = 0;
    for (auto& cont : root.children())
        for (auto& card : cont->children()) {
            // Leaves only the inner loop; the later containers then stop at their first card. With
            // 49 cards each, four containers take 196 tweens and the fifth takes the last 4.
            if (tweens >= 200) break;
            auto& tw = tweens % 2 ? s.tweens().moveLocal(*card, {100, 100, 0}, 1.0f)
                                  : s.tweens().scale(*card, {0.5f, 0.5f, 1}, 0.7f);
            tw.loops(-1, engine::LoopType::yoyo).snapping(tweens % 3 == 0);
            ++tweens;
        }
}

void BM_HeadlessFrame500Objects200Tweens(benchmark::State& state) {
    engine::Engine eng;
    eng.registerScene("bench", buildScene);
    eng.openScene("bench");
    // One frame before the timed loop keeps the work of the first frame out of the figure.
    eng.frame(1.0 / 60);
    for (auto _ : state) eng.frame(1.0 / 60);
    state.counters["tweens"] = static_cast<double>(eng.scene()->tweens().count());
}
BENCHMARK(BM_HeadlessFrame500Objects200Tweens)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// Offscreen drawing of a table-like scene of 500 objects: card faces and backs in rows,
// panels, timer rings with radial fills and text labels. Run with --save FILE to also
// write one frame as a PNG to look at.
#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "platform/components.h"
#include "platform/game_object.h"
#include "platform/input.h"
#include "platform/render.h"

namespace {

using namespace engine;

// Returns a root whose tree holds `objects` nodes, not counting the root itself: six fixed ones
// (felt, title, two rings, button and its label), then cards until the count is reached. A count
// below six still gives the six.
std::shared_ptr<GameObject> buildScene(int objects) {
    auto root = std::make_shared<GameObject>("root");
    GameObject& felt = root->addChild("felt");
    felt.setSize({1240, 680});
    felt.add<Panel>(Color{0.11f, 0.42f, 0.36f, 1}, 28.0f);
    GameObject& title = root->addChild("title");
    title.setLocalPosition({0, 320, 0});
    title.setSize({600, 50});
    title.add<TextLabel>("Level 3   Round 1", 30.0f).bold = true;
    for (int i = 0; i < 2; ++i) {
        GameObject& ring = root->addChild("ring" + std::to_string(i));
        ring.setLocalPosition({i == 0 ? -520.0f : 520.0f, i == 0 ? -250.0f : 250.0f, 0});
        ring.setSize({120, 120});
        auto& image = ring.add<Image>("ui/ring");
        image.fillMethod = FillMethod::radial;
        image.fillAmount = i == 0 ? 0.62f : 0.3f;
        // The divisor is a float on purpose: 235 / 255 in integers would be 0, while 235 / 255.0f
        // gives about 0.92.
        image.tint = i == 0 ? Color{1, 235 / 255.0f, 4 / 255.0f, 1} : Color{0, 1, 0, 1};
    }
    GameObject& button = root->addChild("kuzoButton");
    button.setLocalPosition({470, -150, 0});
    button.setSize({200, 70});
    button.add<Panel>(Color{0.93f, 0.45f, 0.25f, 1}, 22.0f);
    button.add<Button>().interactable = false;
    GameObject& label = button.addChild("label");
    label.setSize({200, 70});
    label.add<TextLabel>("KUZO", 32.0f).bold = true;
    // Starts at the six nodes already added, so 500 objects means 494 cards and 56 means 50,
    // exactly one full grid. A node added above must be counted here too.
    int made = 6;
    for (int i = 0; made < objects; ++i, ++made) {
        GameObject& card = root->addChild("card" + std::to_string(i));
        // Cards fill a grid of ten columns and five rows, and every 50 cards start again at the
        // first cell, 2 units higher. Card 57 gets column 7, row 0 and lift 2, so it sits at (275,
        // 212) almost on top of card 7.
        int column = i % 10, row = (i / 10) % 5;
        float lift = static_cast<float>(i / 50) * 2;
        card.setLocalPosition({-495.0f + column * 110, 210.0f - row * 150 + lift, 0});
        card.setSize(cardSize);
        card.setRotation((i % 7 == 0) ? 8.0f : 0.0f);
        // Cards 12, 25, 38 and so on are special; these are the very indexes that would give M or
        // Z, so those two letters never appear. Row 0 shows backs and leaves its code unused.
        std::string code =
            i % 13 == 12 ? "special" : std::string(1, static_cast<char>('A' + i % 26));
        card.add<Image>(row == 0 ? std::string("card/cardBack") : "card/Card_" + code);
    }
    return root;
}

void BM_DrawScene500(benchmark::State& state) {
    auto renderer = Renderer::createOffscreen(1280, 720);
    auto root = buildScene(500);
    Camera camera;
    // Kept outside the timed loop, so the figure covers repeated draws of an unchanged scene and
    // not the first one.
    renderer->draw(*root, camera);  // paints the pictures once
    for (auto _ : state) renderer->draw(*root, camera);
}
BENCHMARK(BM_DrawScene500)->Unit(benchmark::kMillisecond);

// Renderer and scene are made anew in each pass, so nothing carries over from an earlier draw; the
// time therefore includes creating and destroying both. With 60 objects there are 54 cards, whose
// 40 faces cover all 24 letters in use plus the special card.
void BM_PaintCardFacesCold(benchmark::State& state) {
    for (auto _ : state) {
        auto renderer = Renderer::createOffscreen(1280, 720);
        auto root = buildScene(60);
        renderer->draw(*root, Camera{});
    }
}
BENCHMARK(BM_PaintCardFacesCold)->Unit(benchmark::kMillisecond);

// Every kind of picture once, for a look at the --save frame.
std::shared_ptr<GameObject> buildShowcase() {
    auto root = std::make_shared<GameObject>("root");
    const char* icons[] = {"back",  "close", "menu",  "play",  "star",   "check",      "plus",
                           "heart", "user",  "share", "sound", "trophy", "leaderboard"};
    // Thirteen icons at a step of 90 run from -580 to 500, which keeps the row inside the 1280
    // wide frame.
    float x = -580;
    for (const char* name : icons) {
        GameObject& icon = root->addChild(name);
        icon.setLocalPosition({x, 300, 0});
        icon.setSize({64, 64});
        icon.add<Image>(std::string("icon/") + name).tint = Color{1, 0.85f, 0.5f, 1};
        x += 90;
    }
    const char* pictures[] = {"card/Card_Q", "card/Card_special", "card/cardBack", "ui/nothing"};
    x = -450;
    for (const char* path : pictures) {
        GameObject& big = root->addChild(path);
        big.setLocalPosition({x, 60, 0});
        big.setSize(cardSize);
        big.setLocalScale({2, 2, 1});
        big.add<Image>(path);
        x += 250;
    }
    for (int i = 0; i < 3; ++i) {
        GameObject& ring = root->addChild("ring");
        ring.setLocalPosition({-450.0f + i * 160, -250, 0});
        ring.setSize({120, 120});
        auto& image = ring.add<Image>(i == 2 ? "ui/disc" : "ui/ring");
        image.fillMethod = FillMethod::radial;
        // The three fills are 0.35, 0.65 and 0.95, so partial shapes of clearly different size can
        // be compared.
        image.fillAmount = 0.35f + i * 0.3f;
        image.tint = i == 0 ? Color{0, 1, 0, 1} : Color{1, 235 / 255.0f, 4 / 255.0f, 1};
    }
    GameObject& box = root->addChild("box");
    box.setLocalPosition({250, -250, 0});
    box.setSize({420, 110});
    box.add<Panel>(Color{0.97f, 0.95f, 0.9f, 1}, 24.0f);
    GameObject& text = box.addChild("text");
    // Narrower than the 420 wide panel, so that the text wraps before it reaches the panel's
    // edges.
    text.setSize({380, 110});
    auto& label = text.add<TextLabel>("A longer text label that wraps inside its box", 26.0f);
    label.color = Color{0.15f, 0.2f, 0.31f, 1};
    return root;
}

}  // namespace

int main(int argc, char** argv) {
    // Stops one short of the end so that argv[i + 1] is a real value; a trailing --save with no
    // file is passed over and the benchmarks run.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--save") == 0) {
            auto renderer = engine::Renderer::createOffscreen(1280, 720);
            auto root = std::strcmp(argv[i + 1] + std::strlen(argv[i + 1]) - 9, "-show.png") == 0
                            ? buildShowcase()
                            : buildScene(56);
            renderer->draw(*root, engine::Camera{});
            // Saving ends the program before any benchmark runs, and the exit code tells whether
            // the PNG was written.
            return renderer->savePng(argv[i + 1]) ? 0 : 1;
        }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

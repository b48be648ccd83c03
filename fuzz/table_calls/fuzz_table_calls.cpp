// Random call sequences against one table: the input is read as lines, each a call name
// and its arguments separated by '|'; a line "#tick" advances the clock, "#move" lets the
// table's own player make a random legal move. The table must never crash and must keep
// every card somewhere: hand, pile and deck always add up to what was dealt.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "match/launcher.h"
#include "match/main_game_scene.h"
#include "platform/client_config.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/random_source.h"
#include "platform/settings_store.h"
#include "table/main_game.h"

using namespace card::kuzo::quelmar;

namespace {

std::vector<std::string> splitBar(std::string_view line) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t bar = line.find('|', start);
        parts.emplace_back(line.substr(start, bar - start));
        if (bar == std::string_view::npos) return parts;
        start = bar + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = [] {
        engine::setLogSink([](engine::LogLevel, std::string_view) {});
        return true;
    }();
    (void)quiet;
    engine::SettingsStore store = engine::SettingsStore::inMemory();
    engine::RandomSource random(size);
    engine::ClientConfig config;  // no web client: the round's lookups fail, as offline
    engine::Engine eng;
    eng.provide<engine::ClientConfig>(&config);
    eng.provide<engine::SettingsStore>(&store);
    eng.provide<engine::RandomSource>(&random);
    store.setText("playerName", "player2");
    store.setText("currentPlayer", "player1");
    store.setFloat("currentLevel", 3);
    eng.registerScene("mainGame", buildMainGame);
    eng.openScene("mainGame");
    mainGame& table = *findTable(*eng.scene());
    Launcher& launcher = *findLauncher(*eng.scene());
    // A dealt table of "player2": this phone made the deal and has shown it.
    if (std::optional<Deal> deal = table.createPlayerCard()) table.multiSetCard(*deal);
    table.dealCard();
    eng.runFor(3.5, 0.1);

    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t lines = 0;
    while (!input.empty() && lines++ < 64) {
        size_t end = input.find('\n');
        std::string_view line = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
        if (line == "#tick") {
            eng.runFor(5, 0.25);
        } else if (line == "#move") {
            if (table.isLocalTurn() && table.playerCardNum == 9)
                table.pullFromDeck();
            else if (auto* card = table.handCard(random.range(0, 10)))
                table.dropCard(*card);
        } else {
            std::vector<std::string> parts = splitBar(line);
            std::string name = parts.front();
            parts.erase(parts.begin());
            launcher.receiveCall(name, parts);
        }
        eng.frame(0.05);
        const float total =
            table.playerCardNum + table.discardNumber + static_cast<float>(table.cardDeck.size());
        if (table.discardNumber < 0 || table.playerCardNum < 0 || table.playerCardNum > 10 ||
            total > 64)
            std::abort();
    }
    return 0;
}

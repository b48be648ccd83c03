// The computer opponent's thinking, with the full WordNet word list: one move is a choice
// of take or draw on nine cards plus the top discard, then the ranking of the drops of ten.
// Hands are dealt from the real deck with a fixed seed. Goal: a move under 5 ms.
//   bench_opponent [--wordnet-dir DIR]   (default /usr/share/wordnet)
#include <benchmark/benchmark.h>

#include <cstring>

#include "opponent/turn_choice.h"
#include "opponent/word_list.h"
#include "table/card_rules.h"

namespace {

using namespace card::kuzo::quelmar;
using namespace card::kuzo::quelmar::opponent;

std::string wordnetDir = "/usr/share/wordnet";

const AnagramIndex& index() {
    static const AnagramIndex words(wordNetWords(wordnetDir));
    return words;
}

// Ten cards of a shuffled deck for each of `count` hands.
std::vector<CodeList> hands(int count) {
    engine::RandomSource random(42);
    std::vector<CodeList> out;
    for (int h = 0; h < count; ++h) {
        CodeList deck = buildDeck();
        CodeList hand;
        for (int i = 0; i < 10; ++i) {
            const int k = random.range(0, static_cast<int>(deck.size()));
            hand.push_back(deck[static_cast<size_t>(k)]);
            deck.erase(deck.begin() + k);
        }
        out.push_back(hand);
    }
    return out;
}

void BM_BuildIndex(benchmark::State& state) {
    const auto words = wordNetWords(wordnetDir);
    for (auto _ : state) benchmark::DoNotOptimize(AnagramIndex(words).wordCount());
    state.counters["words"] = static_cast<double>(words.size());
}
BENCHMARK(BM_BuildIndex)->Unit(benchmark::kMillisecond);

void BM_OneMove(benchmark::State& state) {
    const int level = static_cast<int>(state.range(0));
    const auto all = hands(200);
    index();
    size_t i = 0;
    for (auto _ : state) {
        const CodeList& ten = all[i++ % all.size()];
        const CodeList nine(ten.begin(), ten.begin() + 9);
        benchmark::DoNotOptimize(worthTakingDiscard(nine, ten[9], level, index(), cardValues()));
        const HandAnalysis analysis(ten, index(), cardValues());
        benchmark::DoNotOptimize(rankDrops(analysis, level).front().score);
    }
}
BENCHMARK(BM_OneMove)->Arg(3)->Arg(6)->Arg(9)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--wordnet-dir") == 0) wordnetDir = argv[i + 1];
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

// One settings write, atomic and on disk, on a store of 40 keys. Budget: under 2 ms; the
// fsync of the file and of its directory are most of it, so the figure depends on the
// disk (set KUZO_BENCH_DIR to measure a particular one; default the temp directory).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/settings_store.h"

namespace {

namespace fs = std::filesystem;

class StoreFixture {
  public:
    StoreFixture() {
        const char* base = std::getenv("KUZO_BENCH_DIR");
        std::string pattern =
            (base ? fs::path(base) : fs::temp_directory_path()) / "kuzo-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        dir_ = pattern;
        store_ = std::make_unique<engine::SettingsStore>(dir_ / engine::SettingsStore::fileName);
        for (int i = 0; i < 20; ++i) {
            store_->setText("text" + std::to_string(i),
                            "0,0,0,0,0,0,0,0,0,0, value " + std::to_string(i));
            store_->setFloat("float" + std::to_string(i), static_cast<float>(i));
        }
    }
    ~StoreFixture() {
        store_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    engine::SettingsStore& store() { return *store_; }

  private:
    fs::path dir_;
    std::unique_ptr<engine::SettingsStore> store_;
};

void BM_SetText(benchmark::State& state) {
    StoreFixture fixture;
    long n = 0;
    for (auto _ : state) fixture.store().setText("text7", "player" + std::to_string(++n));
}
BENCHMARK(BM_SetText)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SetFloat(benchmark::State& state) {
    StoreFixture fixture;
    float n = 0;
    for (auto _ : state) fixture.store().setFloat("float7", ++n);
}
BENCHMARK(BM_SetFloat)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

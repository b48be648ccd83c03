// The game's one source of randomness: seedable, so a test or a simulation replays
// exactly. Passed to whoever draws; never a global.
#pragma once

#include <cstdint>
#include <random>

namespace engine {

class RandomSource {
  public:
    explicit RandomSource(uint64_t seed = std::random_device{}()) : engine_(seed), seed_(seed) {}

    // A whole number uniformly from [minInclusive, maxExclusive); minInclusive when the
    // range is empty.
    int range(int minInclusive, int maxExclusive);
    // A float uniformly from [0, 1).
    float unit();

    void reseed(uint64_t seed) {
        engine_.seed(seed);
        seed_ = seed;
    }
    uint64_t seed() const { return seed_; }

  private:
    std::mt19937_64 engine_;
    uint64_t seed_;
};

}  // namespace engine

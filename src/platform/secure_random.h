// Unguessable numbers, from the operating system's random source. For what a stranger
// must not predict (room names of invitations); game randomness stays with RandomSource,
// which is seedable and therefore replayable.
#pragma once

#include <cstdint>

namespace engine {

uint64_t secureRandom64();

}  // namespace engine

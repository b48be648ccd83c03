#include "platform/secure_random.h"

#include <sys/random.h>

#include <cassert>
#include <random>

namespace engine {

uint64_t secureRandom64() {
    uint64_t value = 0;
    ssize_t got = getrandom(&value, sizeof value, 0);
    if (got == static_cast<ssize_t>(sizeof value)) return value;
    // getrandom only fails on kernels without it; random_device reads the same source.
    std::random_device device;
    return (static_cast<uint64_t>(device()) << 32) ^ device();
}

}  // namespace engine

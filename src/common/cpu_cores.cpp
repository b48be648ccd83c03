/*
 * Asks the scheduler first and the standard library second, because the affinity mask reflects
 * pinning.
 */
#include "common/cpu_cores.h"

#include <sched.h>

#include <thread>

namespace common {

unsigned usableCores() {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
        int count = CPU_COUNT(&mask);
        if (count > 0) return static_cast<unsigned>(count);
    }
    // The library returns 0 when it cannot tell.
    unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? hardware : 1;
}

}  // namespace common

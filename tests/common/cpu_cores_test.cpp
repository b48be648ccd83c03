/*
 * Checks that common::usableCores() counts the CPUs in the calling thread's affinity mask, first
 * under the mask the test inherits and then inside a thread narrowed to one CPU.
 */
#include "common/cpu_cores.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

namespace {

int firstAllowedCpu() {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) != 0) return -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &mask)) return cpu;
    }
    return -1;
}

TEST(UsableCores, FollowTheAffinityMaskNotTheMachine) {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
    EXPECT_EQ(common::usableCores(), static_cast<unsigned>(CPU_COUNT(&mask)));

    // A thread pinned to one core, as `taskset -c N` pins a whole process.
    int cpu = firstAllowedCpu();
    ASSERT_GE(cpu, 0);
    unsigned pinned = 0;
    // Pid 0 means the calling thread, so only this short-lived thread is narrowed and later tests
    // keep the inherited mask. If the call fails, pinned stays 0 and the last check fails.
    std::thread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        if (sched_setaffinity(0, sizeof one, &one) == 0) pinned = common::usableCores();
    }).join();
    EXPECT_EQ(pinned, 1u);
}

}  // namespace

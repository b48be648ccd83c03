// The cores this process may run on. A server sized by the machine's core count runs more
// threads than it has cores when it is pinned (taskset, a cgroup cpuset), and the extra
// threads only take turns on the same cores, adding their waits to every answer.
#pragma once

namespace common {

// The number of CPUs in the calling thread's affinity mask (sched_getaffinity), at least 1.
// Where the mask cannot be read, std::thread::hardware_concurrency(), or 1.
unsigned usableCores();

}  // namespace common

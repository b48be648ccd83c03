/*
 * Lifts the soft limit up to the hard one, which an unprivileged process may do.
 */
#include "common/open_files.h"

#include <sys/resource.h>

namespace common {

bool raiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    if (limit.rlim_cur == limit.rlim_max) return true;
    limit.rlim_cur = limit.rlim_max;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

}  // namespace common

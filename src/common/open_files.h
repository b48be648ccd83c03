// The process's open-files limit. A server holds one descriptor per client, so it takes
// all the system grants it instead of the small default soft limit.
#pragma once

namespace common {

// Raises the soft RLIMIT_NOFILE to the hard limit. False, and nothing changed, when the
// limit cannot be read or set.
bool raiseOpenFileLimit();

}  // namespace common

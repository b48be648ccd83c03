// What start-up keeps when the backend's copy of the collectables meets the phone's.
// Every collectable only ever grows (counters, medals, achievement entries), so of two
// values the larger is the newer: a match played on this phone but not uploaded yet is
// never overwritten by the older copy on the backend, and a record the backend holds
// from another phone is taken over.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace account {

// The larger of two counters stored as decimal text; a side that is not a number loses
// (the local one when both are not).
std::string mergeCounter(std::string_view local, std::string_view remote);

// The achievement counters entry by entry, each the larger; an entry only one side has is
// kept. Written as the side it equals, or joined with "," when it equals neither.
std::string mergeAchievement(std::string_view local, std::string_view remote);

using CollectableValues = std::vector<std::pair<std::string, std::string>>;

// Merges each remote value with the local one of the same name.
CollectableValues mergeCollectables(const CollectableValues& remote,
                                    const std::function<std::string(std::string_view)>& local);

}  // namespace account

/*
 * Merges two copies of the player's counters so that the larger value survives. mergeCollectables
 * follows the names and order of the remote list, asks for the local text of each and merges
 * "achievement" entry by entry, the others as single numbers.
 */
#include "account/profile_sync.h"

#include <algorithm>

#include "common/text.h"

namespace account {

// Compared as numbers, not as text: "9" against "12" gives "12". On a tie the local text stays.
std::string mergeCounter(std::string_view local, std::string_view remote) {
    auto l = common::parseNumber(local), r = common::parseNumber(remote);
    if (!r) return std::string(local);
    if (!l) return std::string(remote);
    return std::string(*r > *l ? remote : local);
}

std::string mergeAchievement(std::string_view local, std::string_view remote) {
    std::vector<std::string> l = common::splitNonEmpty(local), r = common::splitNonEmpty(remote);
    std::vector<std::string> merged(std::max(l.size(), r.size()));
    for (size_t i = 0; i < merged.size(); ++i) {
        if (i >= l.size())
            merged[i] = r[i];
        else if (i >= r.size())
            merged[i] = l[i];
        else
            merged[i] = mergeCounter(l[i], r[i]);
    }
    // The remote text is tried first and returned untouched, separators included, so a caller
    // comparing the result with it sees no change. "1,5" and "3,2,4" give "3,5,4", which equals
    // neither.
    if (merged == r) return std::string(remote);
    if (merged == l) return std::string(local);
    std::string text;
    for (size_t i = 0; i < merged.size(); ++i) text += (i ? "," : "") + merged[i];
    return text;
}

CollectableValues mergeCollectables(const CollectableValues& remote,
                                    const std::function<std::string(std::string_view)>& local) {
    CollectableValues merged;
    for (const auto& [name, value] : remote) {
        std::string mine = local(name);
        merged.emplace_back(name, name == "achievement" ? mergeAchievement(mine, value)
                                                        : mergeCounter(mine, value));
    }
    return merged;
}

}  // namespace account

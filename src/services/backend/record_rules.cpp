/*
 * Checks texts from the game by their form first and their range second, without changing them.
 */
#include "services/backend/record_rules.h"

#include "common/text.h"

namespace backend {

std::optional<long long> reportedPoints(std::string_view text) {
    if (text.empty() || text.front() == '+') return std::nullopt;
    auto points = common::parseInteger(text);
    if (!points || *points < kLowestReportedPoints || *points > kHighestReportedPoints)
        return std::nullopt;
    return points;
}

bool isCount(std::string_view text) {
    // The highest count, 16777216, has eight digits, so longer texts fail before parsing; 99999999
    // passes here and fails the bound below.
    if (text.empty() || text.size() > 8) return false;
    if (text.size() > 1 && text.front() == '0') return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    auto value = common::parseInteger(text);
    return value && *value <= kHighestCount;
}

bool isAchievementList(std::string_view text) {
    // Only one comma is dropped, so "1,2,,” still ends in an empty entry, which isCount refuses.
    if (text.ends_with(',')) text.remove_suffix(1);
    int entries = 0;
    while (true) {
        size_t comma = text.find(',');
        if (!isCount(text.substr(0, comma))) return false;
        ++entries;
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return entries == kAchievementEntries;
}

}  // namespace backend

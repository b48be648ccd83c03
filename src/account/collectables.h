// The collectables upload: the exact text of the "update-collectables" call.
#pragma once

#include <string>
#include <string_view>

namespace account {

// The stored texts that travel, in upload order after the identifier; sent as stored.
struct CollectablesRecord {
    std::string fbId;
    std::string achievement;
    std::string gold;
    std::string silver;
    std::string bronze;
    std::string gamePlayed;
    std::string gameWon;
    std::string roundPlayed;
    std::string roundWon;
};

// {"fb_id":"...", "collectables":{"achievement":"...",...,"roundWon":"..."} } with exactly
// one space after the first comma and one between the closing braces; values JSON-escaped.
std::string collectablesUploadText(const CollectablesRecord& record);

// baseUrl + "update-collectables?data=" + the percent-encoded upload text.
std::string collectablesUploadUrl(std::string_view baseUrl, const CollectablesRecord& record);

}  // namespace account

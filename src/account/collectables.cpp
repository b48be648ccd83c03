/*
 * Builds the upload address for a player's collectables: the record becomes one JSON text, and
 * that whole text is then percent-encoded into the single data parameter.
 */
#include "account/collectables.h"

#include "account/backend_api.h"
#include "common/text.h"

namespace account {
namespace {

std::string member(std::string_view key, std::string_view value) {
    return "\"" + std::string(key) + "\":\"" + common::escapeJsonString(value) + "\"";
}

}  // namespace

std::string collectablesUploadText(const CollectablesRecord& record) {
    return "{" + member("fb_id", record.fbId) + ", \"collectables\":{" +
           member("achievement", record.achievement) + "," + member("gold", record.gold) + "," +
           member("silver", record.silver) + "," + member("bronze", record.bronze) + "," +
           member("gamePlayed", record.gamePlayed) + "," + member("gameWon", record.gameWon) + "," +
           member("roundPlayed", record.roundPlayed) + "," + member("roundWon", record.roundWon) +
           "} }";
}

std::string collectablesUploadUrl(std::string_view baseUrl, const CollectablesRecord& record) {
    // The two escapings must stack in this order: a quote inside a value becomes \" in the JSON
    // and then %5C%22 in the address, so decoding the parameter once gives back valid JSON.
    return std::string(baseUrl) +
           "update-collectables?data=" + common::percentEncode(collectablesUploadText(record));
}

}  // namespace account

// The exact addresses the game sends: query form, data form, direct, and the upload.
#include <gtest/gtest.h>

#include "account/backend_api.h"
#include "account/collectables.h"

namespace account {
namespace {

// Ends in a slash because the expected addresses append the endpoint name directly.
const std::string kBase = "https://host.example/kuzogame/web/v1/players/";

TEST(AddressBuilders, QueryFormKeepsPairOrderAndEncodesValues) {
    EXPECT_EQ(createUrl(kBase, "getplayer-info", {{"id", "1234"}}),
              kBase + "getplayer-info?id=1234");
    EXPECT_EQ(createUrl(kBase, "getplayer-rank", {{"id", "12"}, {"score", formatPoints(150.5f)}}),
              kBase + "getplayer-rank?id=12&score=150.5");
    // An unencoded & or = in the value would split it into further pairs. The space must come out
    // as %20, not as a plus sign.
    EXPECT_EQ(createUrl(kBase, "getplayer-rank", {{"id", "a&b=c d"}, {"score", formatPoints(101)}}),
              kBase + "getplayer-rank?id=a%26b%3Dc%20d&score=101");
}

TEST(AddressBuilders, DataFormEscapesJsonThenPercentEncodes) {
    // Only the quotes and the backslash need escaping in JSON. The &, the = and the two UTF-8
    // bytes of the ü stay as they are at this stage and are left to the percent-encoding.
    Params pairs = {{"fb_id", "7"}, {"f_name", "A \"Q\" & = \xC3\xBC\\"}, {"score", "0"}};
    EXPECT_EQ(dataFormJson(pairs),
              "{\"fb_id\":\"7\",\"f_name\":\"A \\\"Q\\\" & = \xC3\xBC\\\\\",\"score\":\"0\"}");
    EXPECT_EQ(createDataUrl(kBase, "user-register", {{"fb_id", "7"}, {"score", "0"}}),
              kBase + "user-register?data=%7B%22fb_id%22%3A%227%22%2C%22score%22%3A%220%22%7D");
}

TEST(AddressBuilders, CollectablesUploadTextHasItsExactSpaces) {
    // The seven counters all differ, so two swapped fields would change the text.
    CollectablesRecord record{"99", "0,0,0,0,0,0,0,0,0,0,", "1", "2", "3", "4", "5", "6", "7"};
    EXPECT_EQ(collectablesUploadText(record),
              "{\"fb_id\":\"99\", \"collectables\":{\"achievement\":\"0,0,0,0,0,0,0,0,0,0,\","
              "\"gold\":\"1\",\"silver\":\"2\",\"bronze\":\"3\",\"gamePlayed\":\"4\","
              "\"gameWon\":\"5\",\"roundPlayed\":\"6\",\"roundWon\":\"7\"} }");
    // A search with rfind from position 0 can match only at the start, so this is a prefix test.
    // The %20 after %2C shows that the space survives encoding.
    EXPECT_EQ(collectablesUploadUrl(kBase, record)
                  .rfind(kBase + "update-collectables?data=%7B%22fb_id%22%3A%2299%22%2C%20%22", 0),
              0u);
    // A guest uploads too, with an empty identifier.
    record.fbId = "";
    EXPECT_EQ(collectablesUploadText(record).rfind("{\"fb_id\":\"\", \"collectables\":{", 0), 0u);
}

TEST(AddressBuilders, CollectablesDownloadIsDirect) {
    EXPECT_EQ(collectablesDownloadUrl(kBase, "42"), kBase + "getplayer-collectables?id=42");
}

TEST(AddressBuilders, PointsPrintInShortestDecimalForm) {
    EXPECT_EQ(formatPoints(101), "101");
    EXPECT_EQ(formatPoints(150.5f), "150.5");
    EXPECT_EQ(formatPoints(-49), "-49");
    // A large value must not switch to exponent form such as 1e+07.
    EXPECT_EQ(formatPoints(1e7f), "10000000");
}

}  // namespace
}  // namespace account

// The marker-splitting readers on hand-made answers, including broken ones.
#include <gtest/gtest.h>

#include "account/backend_api.h"

namespace account {
namespace {

using Pieces = std::vector<std::string_view>;

TEST(SplittingRule, CutsLeftToRightWithoutOverlap) {
    // Two markers in a row leave an empty piece between them.
    EXPECT_EQ(splitAtMarker("a--b----c", "--"), (Pieces{"a", "b", "", "c"}));
    // The match at the start uses up two characters, and the single one left cannot form another
    // marker.
    EXPECT_EQ(splitAtMarker("aaa", "aa"), (Pieces{"", "a"}));
    EXPECT_EQ(splitAtMarker("abc", "x"), (Pieces{"abc"}));
    EXPECT_EQ(splitAtMarker("", "x"), (Pieces{""}));
    // An empty marker cuts nowhere and gives the whole text back as one piece.
    EXPECT_EQ(splitAtMarker("abc", ""), (Pieces{"abc"}));
    EXPECT_EQ(splitNonEmptyAtMarker("--a----b--", "--"), (Pieces{"a", "b"}));
    // Indexes count the remaining pieces from 0. A text made only of markers has none, and "a--b"
    // ends at index 1.
    EXPECT_FALSE(nonEmptyPieceAt("----", "--", 0));
    EXPECT_FALSE(pieceAt("a--b", "--", 2));
}

TEST(ProfileReader, ReadsTheScoreAndFailsWithoutMarker) {
    EXPECT_EQ(readProfileScore(R"({"statusCode":200,"data":{"score":"1500","fb_id":"1"}})"),
              "1500");
    // Not followed by another key: everything after the marker.
    EXPECT_EQ(readProfileScore(R"({"score":"77"})"), "77\"}");
    EXPECT_FALSE(readProfileScore(R"({"statusCode":200,"data":{}})"));
    // The marker is there but nothing follows it, which counts as a failure and not as an empty
    // score.
    EXPECT_FALSE(readProfileScore(R"({"score":")"));
    EXPECT_FALSE(readProfileScore(""));
}

// Builds an answer with the eight entries in the reader's order. The status goes in unquoted, and
// each counter's value is its own index: gold 1, silver 2, up to roundWon 7.
std::string collectablesAnswer(const std::string& status, bool withGold = true) {
    std::string entries;
    const char* names[] = {"achievement", "gold",    "silver",      "bronze",
                           "gamePlayed",  "gameWon", "roundPlayed", "roundWon"};
    for (int i = 0; i < 8; ++i) {
        if (!withGold && i == 1) continue;
        // Tests the text built so far instead of the index, so leaving out an entry never produces
        // a doubled comma.
        if (!entries.empty()) entries += ",";
        entries += std::string("{\"collectable_name\":\"") + names[i] +
                   "\",\"collectable_value\":\"" +
                   (i == 0 ? "1,2,0,0,0,0,0,0,0,0," : std::to_string(i)) + "\"}";
    }
    return "{\"statusCode\":" + status + ",\"message\":\"ok\",\"data\":[" + entries + "]}";
}

TEST(CollectablesReader, ReadsAllEightInOrder) {
    auto reading = readCollectables(collectablesAnswer("200"));
    ASSERT_TRUE(reading.statusOk);
    ASSERT_TRUE(reading.complete());
    EXPECT_EQ(reading.values[0],
              (std::pair<std::string, std::string>{"achievement", "1,2,0,0,0,0,0,0,0,0,"}));
    EXPECT_EQ(reading.values[6], (std::pair<std::string, std::string>{"roundPlayed", "6"}));
    EXPECT_EQ(reading.values[7], (std::pair<std::string, std::string>{"roundWon", "7"}));
}

TEST(CollectablesReader, MissingGoldStopsAfterAchievement) {
    // Values are read in a fixed order and the first missing one ends the reading, so silver and
    // the rest are not taken although the answer contains them.
    auto reading = readCollectables(collectablesAnswer("200", false));
    ASSERT_TRUE(reading.statusOk);
    ASSERT_EQ(reading.values.size(), 1u);
    EXPECT_EQ(reading.values[0].first, "achievement");
}

TEST(CollectablesReader, OtherStatusStoresNothing) {
    // "2000" starts with 200 but must not pass for it, so the status has to match as a whole. The
    // last three have no usable status: no data after it, no JSON, and a text that ends at the
    // marker.
    for (std::string answer : {collectablesAnswer("404"), collectablesAnswer("2000"),
                               std::string(R"({"statusCode":200})"), std::string("garbage"),
                               std::string(R"({"statusCode":)")}) {
        auto reading = readCollectables(answer);
        EXPECT_FALSE(reading.statusOk) << answer;
        EXPECT_TRUE(reading.values.empty()) << answer;
    }
}

const std::string kRankAnswer =
    R"({"statusCode":200,"message":"ok","data":{"rank":3,"score":120,"rankList":[)"
    R"({"row":1,"score":"300","fb_id":"a","rank":1,"name":"Ann"},)"
    R"({"row":2,"score":"200","fb_id":"b","rank":2,"name":"B \"the\" \u00fc, x"},)"
    R"({"row":3,"score":"120","fb_id":"c","rank":3,"name":"Cy"}]}})";

TEST(RankListReader, ReadsOwnLineAndEveryRow) {
    auto reading = readRankList(kRankAnswer);
    EXPECT_EQ(reading.playerRank, "3");
    EXPECT_EQ(reading.playerScore, "120");
    ASSERT_TRUE(reading.rows);
    EXPECT_EQ(*reading.rows,
              (std::vector<std::string>{"1,Ann,300", "2,B \"the\" \xC3\xBC, x,200", "3,Cy,120"}));
    EXPECT_TRUE(reading.droppedRows.empty());
}

TEST(RankListReader, EmptyListShowsOwnLineAndNoRows) {
    auto reading = readRankList(R"({"statusCode":200,"data":{"rank":1,"score":0,"rankList":[]}})");
    EXPECT_EQ(reading.playerRank, "1");
    EXPECT_EQ(reading.playerScore, "0");
    // An empty list leaves the rows unset; it does not give an empty vector.
    EXPECT_FALSE(reading.rows);
}

TEST(RankListReader, RowsWithoutNameScoreOrRank) {
    const std::string answer =
        R"({"data":{"rank":2,"score":"5","rankList":[)"
        R"({"row":1,"score":"9","fb_id":"a","rank":1,"nick":"z"},)"  // no name
        R"({"score":"8","fb_id":"b","rank":2,"name":"Bo"},)"         // nothing before score
        R"({"row":3,"score":"7","fb_id":"c","name":"Cy"},)"          // no rank: dropped
        R"({"row":4,"score":"6","fb_id":"d","rank":4,"name":"Di"}]}})";
    // Without a name, the first row's rank piece runs on to the next cut and becomes 1,"nick":"z,
    // followed by an empty name and the score 9. Only a missing rank drops a row.
    auto reading = readRankList(answer);
    EXPECT_EQ(reading.playerScore, "\"5\"");  // shown as it stands, quotes included
    ASSERT_TRUE(reading.rows);
    EXPECT_EQ(*reading.rows, (std::vector<std::string>{"1,\"nick\":\"z,,9", "2,Bo,0", "4,Di,6"}));
    ASSERT_EQ(reading.droppedRows.size(), 1u);
    // Rows are counted from 0 here: the third entry, whose own row field says 3, is reported as
    // row 2.
    EXPECT_NE(reading.droppedRows[0].find("row 2"), std::string::npos);
}

TEST(RankListReader, BrokenAnswersStopWithoutReadingPastAnEnd) {
    // The flags state which of the three parts must still be read from a broken answer; what was
    // found before the break is kept.
    struct Case {
        std::string answer;
        bool rank, score, rows;
    };
    const Case cases[] = {
        {"", false, false, false},
        {R"("data":)", false, false, false},    // nothing after the marker
        {R"({"data":{)", false, false, false},  // no rank
        {R"({"data":{"rank":4}})", true, false, false},
        {R"({"data":{"rank":4,"score":1}})", true, true, false},
        {R"({"data":{"rank":4,"score":1,"rankList":[{}})", true, true, false},  // shorter than 4
        {R"({"data":{"rank":4,"score":1,"rankList":[{"}]}})", true, true, true},
    };
    for (const Case& c : cases) {
        auto reading = readRankList(c.answer);
        EXPECT_EQ(reading.playerRank.has_value(), c.rank) << c.answer;
        EXPECT_EQ(reading.playerScore.has_value(), c.score) << c.answer;
        EXPECT_EQ(reading.rows.has_value(), c.rows) << c.answer;
    }
}

// Values are stored and shown as they stand: bytes that are not UTF-8 text, and control
// characters, are a reading failure like a missing piece.
TEST(Readers, TextThatIsNotCleanUtf8IsNotRead) {
    // C0 80 is an overlong encoding, which UTF-8 forbids. The C2 85 in the next check is well
    // formed but encodes the control character U+0085.
    EXPECT_FALSE(readProfileScore("{\"score\":\"1\xC0\x80\",\"fb_id\":\"1\"}"));
    EXPECT_FALSE(readProfileScore("{\"score\":\"1\xC2\x85\",\"fb_id\":\"1\"}"));

    std::string collectables = collectablesAnswer("200");
    // Replaces the quoted 3 and leaves the brace that the search matched with it. ED A0 80 would
    // encode a surrogate, which is not valid UTF-8.
    collectables.replace(collectables.find("\"3\"}"), 3, "\"\xED\xA0\x80\"");  // bronze
    auto reading = readCollectables(collectables);
    ASSERT_EQ(reading.values.size(), 3u);  // achievement, gold, silver; bronze stops it
    EXPECT_EQ(reading.values[2].first, "silver");

    // The first name becomes a control character only once its escape is resolved, so the check
    // has to look at the resolved text. F5 in the second can never begin a UTF-8 character.
    const std::string rank =
        R"({"data":{"rank":2,"score":"5","rankList":[)"
        R"({"row":1,"score":"9","fb_id":"a","rank":1,"name":"A\u0085"},)"  // C1 control
        "{\"row\":2,\"score\":\"8\",\"fb_id\":\"b\",\"rank\":2,\"name\":\"\xF5\x80\"},"
        R"({"row":3,"score":"7","fb_id":"c","rank":3,"name":"Cy"}]}})";
    auto rows = readRankList(rank);
    ASSERT_TRUE(rows.rows);
    // An unreadable row is dropped by itself and the rows after it are still read, unlike the
    // collectables above.
    EXPECT_EQ(*rows.rows, (std::vector<std::string>{"3,Cy,7"}));
    EXPECT_EQ(rows.droppedRows.size(), 2u);
}

TEST(JsonUnescape, ResolvesEscapesAndKeepsBrokenOnes) {
    EXPECT_EQ(unescapeJsonText(R"(a\"b\\c\/d\n)"), "a\"b\\c/d\n");
    // The surrogate pair d83d de00 joins into the one character U+1F600, four bytes in UTF-8.
    EXPECT_EQ(unescapeJsonText(R"(\u00fc\ud83d\ude00)"), "\xC3\xBC\xF0\x9F\x98\x80");
    EXPECT_EQ(unescapeJsonText(R"(\u12)"), R"(\u12)");
    // Half a surrogate pair has no UTF-8 form, so the escape stays as written.
    EXPECT_EQ(unescapeJsonText(R"(\ud83d)"), R"(\ud83d)");
    EXPECT_EQ(unescapeJsonText("\\"), "\\");
    EXPECT_EQ(unescapeJsonText(R"(\q)"), R"(\q)");
}

}  // namespace
}  // namespace account

// Registration, profile, score and ranking rules of the players API.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include "account/backend_api.h"
#include "account/collectables.h"
#include "common/text.h"
#include "tests/services/backend/backend_fixture.h"

namespace backend::testing {
namespace {

// Drives the players API over HTTP on both database engines and checks the answers against what
// the store then holds. A player is registered first, reports go out under that player's session,
// and the score they add up to is read back from the store or from the info and rank-list answers.
// The order of calls matters, since points are counted against the previous report and a tie goes
// to whoever reached the score first. Two further tests open SQLite files directly, for the layout
// check at opening and for query plans.
class PlayersTest : public BackendOnBothEngines {
  protected:
    void registerPlayer(const std::string& id, const std::string& name) {
        registerDirectly(id, name);
    }
    // The ASSERT leaves only this helper, not the calling test, so after a refused report the test
    // still goes on to its own checks.
    void report(const std::string& id, float points) {
        auto url = account::createUrl(baseUrl_, "getplayer-rank",
                                      {{"id", id}, {"score", account::formatPoints(points)}});
        ASSERT_TRUE(callAs(id, url).ok) << id;
    }
};

TEST_P(PlayersTest, ReRegistrationRenamesAndKeepsTheScore) {
    registerPlayer("p1", "Ann");
    report("p1", 251);             // 150 above the match's start
    registerPlayer("p1", "Anna");  // sent at every sign-in, always with score "0"
    auto response = call(account::createUrl(baseUrl_, "getplayer-info", {{"id", "p1"}}));
    ASSERT_TRUE(response.ok);
    // Points start from 101, so the one report won 251 - 101 = 150. A registration that stored its
    // "0" over the score would show here.
    EXPECT_EQ(account::readProfileScore(response.text), "150");
    auto json = nlohmann::json::parse(response.text);
    EXPECT_EQ(json["data"]["f_name"], "Anna");
}

// Report sequences, each of its own player, and the overall scores and ranks they lead to.
// Players register in table order; the reports run from the last row up, so that of two
// equal scores the lower row reached it first.
TEST_P(PlayersTest, ReportsAddThePointsWonOverAllRoundsAndRankByScoreThenWhoReachedIt) {
    struct Case {
        const char* id;
        std::vector<float> reports;
        double score;
        int rank;
    };
    // A rise is counted from the previous report and a fall counts as nothing, but once a match
    // has ended the next report is counted from 101. In "lost", -10 ends the match, so 80 falls
    // short of 101 and wins nothing; from -10 it would have won 90. In "winSentTwice" the two ends
    // of separate matches win 129 each, 258 in all.
    const Case cases[] = {
        {"fresh", {}, 0, 10},
        {"rankListOnly", {0}, 0, 11},                     // "0" is the rank-list request
        {"lost", {60, -10, 80}, 0, 12},                   // falls add nothing
        {"lostThenWon", {60, -10, 130}, 29, 9},           // a lost match ends: 130 from 101
        {"firstFrom101", {131}, 30, 8},                   // no baseline yet: from 101
        {"tieReachedFirst", {111, 131}, 30, 7},           // 10 + 20, reached before firstFrom101
        {"rounds", {101, 120, 90, 150}, 79, 4},           // 19, -30, +60
        {"zeroIgnored", {120, 0, 140}, 39, 6},            // 19, then 20 from 120
        {"newMatchAt101", {150, 230, 101, 130}, 158, 2},  // 49 + 80, restart, 29
        {"newMatchAfterWin", {230, 120}, 148, 3},         // 129, then 19 from 101
        {"oneRound", {150}, 49, 5},
        // A report sent again (its answer was lost) adds nothing, also when it ended a
        // match; the next match's 101 comes between two ends of their own.
        {"winSentTwice", {230, 230, 101, 230}, 258, 1},
    };
    for (const Case& c : cases) registerPlayer(c.id, std::string("N-") + c.id);
    // Going upwards, tieReachedFirst gets to 30 before firstFrom101 does and so ranks 7 to its 8,
    // although it registered later. The three players left at 0 keep their registration order,
    // ranks 10 to 12.
    for (auto c = std::rbegin(cases); c != std::rend(cases); ++c)
        for (float points : c->reports) report(c->id, points);

    for (const Case& c : cases) {
        EXPECT_EQ(store_->findPlayer(c.id)->score, c.score) << c.id;
        // Score "0" asks for the list without reporting, so these requests leave the scores and
        // ranks of the later rows as they were.
        auto response =
            call(account::createUrl(baseUrl_, "getplayer-rank", {{"id", c.id}, {"score", "0"}}));
        auto reading = account::readRankList(response.text);
        EXPECT_EQ(reading.playerRank, std::to_string(c.rank)) << c.id;
        EXPECT_EQ(reading.playerScore, common::formatNumber(c.score)) << c.id;
        ASSERT_TRUE(reading.rows);
        ASSERT_EQ(reading.rows->size(), std::size(cases));
        // Ranks count from 1 and rows from 0: "rounds" has rank 4, so row 3 has to read
        // "4,N-rounds,79".
        EXPECT_EQ((*reading.rows)[static_cast<size_t>(c.rank - 1)],
                  std::to_string(c.rank) + ",N-" + c.id + "," + common::formatNumber(c.score));
    }
}

// Reports and counters the game's rules cannot produce are refused and change nothing.
TEST_P(PlayersTest, PointsAndCountsOutsideTheRulesAreRefused) {
    registerPlayer("p1", "Ann");
    report("p1", 131);  // 30
    struct Report {
        const char* points;
        bool accepted;
    };
    // -179 and 381 are the ends of the accepted range, and -180 and 382 lie just past them. The
    // spelling counts as well as the value: "150.0", "1e2" and "+150" are whole numbers within the
    // range and are still refused.
    const Report reports[] = {
        {"-179", true},  {"381", true},    {"0", true},
        {"-180", false}, {"382", false},   {"1e9", false},
        {"1e2", false},  {"150.5", false}, {"150.0", false},
        {"+150", false}, {"0x96", false},  {" 150", false},
        {"", false},     {"nan", false},   {"999999999999", false},
    };
    for (const Report& r : reports) {
        // Read again for each row, because an accepted report earlier in the table may have raised
        // the score.
        double before = store_->findPlayer("p1")->score;
        auto response = callAs("p1", account::createUrl(baseUrl_, "getplayer-rank",
                                                        {{"id", "p1"}, {"score", r.points}}));
        EXPECT_EQ(response.status, r.accepted ? 200 : 400) << r.points << ": " << response.text;
        if (!r.accepted) EXPECT_EQ(store_->findPlayer("p1")->score, before) << r.points;
    }

    const account::CollectablesRecord good{
        "p1", "1,0,0,0,0,0,0,0,0,0,", "2", "0", "0", "3", "1", "9", "4"};
    ASSERT_TRUE(callAs("p1", account::collectablesUploadUrl(baseUrl_, good)).ok);
    struct Upload {
        const char* what;
        std::string account::CollectablesRecord::*field;
        std::string value;
        bool accepted;
    };
    using R = account::CollectablesRecord;
    const Upload uploads[] = {
        {"achievements without the last comma", &R::achievement, "1,0,0,0,0,0,0,0,0,30", true},
        {"highest count", &R::gold, "16777216", true},
        {"count past what the game can count", &R::gold, "16777217", false},
        {"negative count", &R::silver, "-1", false},
        {"fraction", &R::bronze, "1.5", false},
        {"exponent", &R::gamePlayed, "1e9", false},
        {"leading zero", &R::gameWon, "07", false},
        {"sign", &R::roundPlayed, "+3", false},
        {"empty", &R::roundWon, "", false},
        {"text", &R::roundWon, "many", false},
        {"nine achievements", &R::achievement, "0,0,0,0,0,0,0,0,0,", false},
        {"eleven achievements", &R::achievement, "0,0,0,0,0,0,0,0,0,0,0,", false},
        {"empty achievement entry", &R::achievement, "0,,0,0,0,0,0,0,0,0,0,", false},
        {"negative achievement", &R::achievement, "0,0,-1,0,0,0,0,0,0,0,", false},
        {"fractional achievement", &R::achievement, "0,0,0,0,0,0,0,150.5,150.5,150.5,", false},
        {"doubled last comma", &R::achievement, "0,0,0,0,0,0,0,0,0,0,,", false},
    };
    for (const Upload& u : uploads) {
        // Puts the good record back first, since an accepted row such as gold 16777216 would
        // otherwise still be stored when the next refused row is compared with it.
        ASSERT_TRUE(callAs("p1", account::collectablesUploadUrl(baseUrl_, good)).ok);
        account::CollectablesRecord record = good;
        record.*u.field = u.value;
        auto response = callAs("p1", account::collectablesUploadUrl(baseUrl_, record));
        EXPECT_EQ(response.status, u.accepted ? 200 : 400) << u.what << ": " << response.text;
        auto stored = store_->collectables("p1");
        ASSERT_TRUE(stored);
        if (!u.accepted)
            EXPECT_EQ(*stored, (Collectables{good.achievement, good.gold, good.silver, good.bronze,
                                             good.gamePlayed, good.gameWon, good.roundPlayed,
                                             good.roundWon}))
                << u.what;
    }
}

TEST_P(PlayersTest, UnknownPlayerIsNotFoundAndNothingIsCreated) {
    openSession("ghost");  // a session outliving its player's record
    for (std::string endpoint : {"getplayer-info", "getplayer-rank"}) {
        // Score "5" makes the rank request a report and not a list request. The session lets it
        // past the token check, so the 404 comes from the missing player.
        auto response = callAs(
            "ghost", account::createUrl(baseUrl_, endpoint, {{"id", "ghost"}, {"score", "5"}}));
        EXPECT_EQ(response.status, 404) << endpoint;
        EXPECT_EQ(response.error, "HTTP/1.1 404 Not Found");
    }
    auto collectables = call(account::collectablesDownloadUrl(baseUrl_, "ghost"));
    EXPECT_TRUE(collectables.ok);  // status in the body, so the start-up moves on
    EXPECT_FALSE(account::readCollectables(collectables.text).statusOk);
    EXPECT_FALSE(store_->findPlayer("ghost"));
}

// A file of another layout (an older server's) is refused at open, not changed.
TEST(SqliteRanking, FileOfAnotherLayoutIsRefused) {
    auto directory = freshDirectory("layout");
    auto path = (directory / "old.sqlite").string();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // An existing players table with only id and fb_id; the queries on a store's table also read
    // name, score and reached.
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE players(id INTEGER PRIMARY KEY, fb_id TEXT)", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    EXPECT_THROW(SqliteStore store(path), std::runtime_error);
    { SqliteStore fresh((directory / "new.sqlite").string()); }
    // The layout check also has to accept a file that the store made itself, here created and
    // closed just before.
    EXPECT_NO_THROW(SqliteStore reopened((directory / "new.sqlite").string()));
    std::filesystem::remove_all(directory);
}

// The list and lookup queries must stay on indexes as the table grows: no plan may scan players.
TEST(SqliteRanking, RankQueriesUseIndexesNotScans) {
    auto directory = freshDirectory("plan");
    auto path = (directory / "p.sqlite").string();
    { SqliteStore store(path); }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const char* queries[] = {
        "SELECT id, fb_id, name FROM players WHERE id IN (3, 1, 2)",
        "SELECT id, score, reached FROM players WHERE id > 5 ORDER BY id LIMIT 100000",
        "SELECT fb_id, name, score FROM players WHERE fb_id = 'x'"};
    for (const char* query : queries) {
        std::string plan;
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, (std::string("EXPLAIN QUERY PLAN ") + query).c_str(), -1,
                                     &stmt, nullptr),
                  SQLITE_OK);
        // Column 3 of an EXPLAIN QUERY PLAN row is its readable detail, such as "SEARCH players
        // USING INDEX ...". One line is kept per step.
        while (sqlite3_step(stmt) == SQLITE_ROW)
            plan += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)) + std::string("\n");
        sqlite3_finalize(stmt);
        // The line break in the pattern ties it to a plain walk over the table; a detail that goes
        // on with "USING INDEX" after the table name does not match.
        EXPECT_EQ(plan.find("SCAN players\n"), std::string::npos) << query << "\n" << plan;
        // A temporary b-tree would mean that SQLite sorts the rows itself because no index gives
        // the asked order.
        EXPECT_EQ(plan.find("USE TEMP B-TREE"), std::string::npos) << query << "\n" << plan;
    }
    sqlite3_close(db);
    std::filesystem::remove_all(directory);
}

INSTANTIATE_TEST_SUITE_P(Engines, PlayersTest, bothEngines(), engineName);

}  // namespace
}  // namespace backend::testing

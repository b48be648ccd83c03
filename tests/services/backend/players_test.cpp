// Registration, profile, score and ranking rules of the players API.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include "account/backend_api.h"
#include "tests/services/backend/backend_fixture.h"

namespace backend::testing {
namespace {

class PlayersTest : public BackendFixture {
  protected:
    void registerPlayer(const std::string& id, const std::string& name) {
        auto url = account::createDataUrl(baseUrl_, "user-register",
                                          {{"fb_id", id}, {"f_name", name}, {"score", "0"}});
        ASSERT_TRUE(call(url).ok) << id;
    }
    void report(const std::string& id, float points) {
        auto url = account::createUrl(baseUrl_, "getplayer-rank",
                                      {{"id", id}, {"score", account::formatPoints(points)}});
        ASSERT_TRUE(call(url).ok) << id;
    }
};

TEST_F(PlayersTest, ReRegistrationRenamesAndKeepsTheScore) {
    registerPlayer("p1", "Ann");
    report("p1", 150.5f);
    registerPlayer("p1", "Anna");  // sent at every sign-in, always with score "0"
    auto response = call(account::createUrl(baseUrl_, "getplayer-info", {{"id", "p1"}}));
    ASSERT_TRUE(response.ok);
    EXPECT_EQ(account::readProfileScore(response.text), "150.5");
    auto json = nlohmann::json::parse(response.text);
    EXPECT_EQ(json["data"]["f_name"], "Anna");
}

TEST_F(PlayersTest, ScoreKeepsTheBestReportedAndRankListRequestChangesNothing) {
    registerPlayer("p1", "Ann");
    report("p1", 131);
    report("p1", 90);
    report("p1", 0);  // the rank-list request
    EXPECT_EQ(store_->findPlayer("p1")->score, 131);
    report("p1", 202);
    EXPECT_EQ(store_->findPlayer("p1")->score, 202);
}

TEST_F(PlayersTest, UnknownPlayerIsNotFoundAndNothingIsCreated) {
    for (std::string endpoint : {"getplayer-info", "getplayer-rank"}) {
        auto response =
            call(account::createUrl(baseUrl_, endpoint, {{"id", "ghost"}, {"score", "5"}}));
        EXPECT_EQ(response.status, 404) << endpoint;
        EXPECT_EQ(response.error, "HTTP/1.1 404 Not Found");
    }
    auto collectables = call(account::collectablesDownloadUrl(baseUrl_, "ghost"));
    EXPECT_TRUE(collectables.ok);  // status in the body, so the start-up moves on
    EXPECT_FALSE(account::readCollectables(collectables.text).statusOk);
    EXPECT_FALSE(store_->findPlayer("ghost"));
}

TEST(SqliteRanking, TiesShareARankAndTheListIsBestFirst) {
    auto directory = freshDirectory("rank");
    {
        SqliteStore store((directory / "r.sqlite").string());
        store.insertPlayers({{"a", "A", 120}, {"b", "B", 300}, {"c", "C", 120}, {"d", "D", 50}});
        store.registerPlayer("e", "E");  // score 0
        auto view = store.rank("d", 3);
        ASSERT_TRUE(view);
        EXPECT_EQ(view->self.rank, 4);
        ASSERT_EQ(view->top.size(), 3u);
        EXPECT_EQ(view->top[0].player.id, "b");
        EXPECT_EQ(view->top[0].rank, 1);
        EXPECT_EQ(view->top[1].player.id, "a");  // equal scores: registration order
        EXPECT_EQ(view->top[1].rank, 2);
        EXPECT_EQ(view->top[2].player.id, "c");
        EXPECT_EQ(view->top[2].rank, 2);
        EXPECT_EQ(store.rank("e", 3)->self.rank, 5);
        // A raised score moves the player and keeps the counts right.
        store.reportScore("e", 500);
        EXPECT_EQ(store.rank("e", 3)->self.rank, 1);
        EXPECT_EQ(store.rank("b", 3)->self.rank, 2);
        EXPECT_EQ(store.rank("d", 3)->self.rank, 5);
    }
    std::filesystem::remove_all(directory);
}

// The rank queries must stay on indexes as the table grows: no plan may scan players.
TEST(SqliteRanking, RankQueriesUseIndexesNotScans) {
    auto directory = freshDirectory("plan");
    auto path = (directory / "p.sqlite").string();
    { SqliteStore store(path); }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const char* queries[] = {"SELECT COALESCE(SUM(n), 0) FROM score_counts WHERE score > 5",
                             "SELECT fb_id, name, score FROM players INDEXED BY players_by_score"
                             " ORDER BY score DESC, id LIMIT 100",
                             "SELECT fb_id, name, score FROM players WHERE fb_id = 'x'"};
    for (const char* query : queries) {
        std::string plan;
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, (std::string("EXPLAIN QUERY PLAN ") + query).c_str(), -1,
                                     &stmt, nullptr),
                  SQLITE_OK);
        while (sqlite3_step(stmt) == SQLITE_ROW)
            plan += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)) + std::string("\n");
        sqlite3_finalize(stmt);
        EXPECT_EQ(plan.find("SCAN players\n"), std::string::npos) << query << "\n" << plan;
        EXPECT_EQ(plan.find("USE TEMP B-TREE"), std::string::npos) << query << "\n" << plan;
    }
    sqlite3_close(db);
    std::filesystem::remove_all(directory);
}

}  // namespace
}  // namespace backend::testing

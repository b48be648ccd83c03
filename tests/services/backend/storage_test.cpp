// The store itself, one table of cases run on SQLite and on a real PostgreSQL cluster:
// what is written comes back exactly, ranks follow the tie rule, the layout is migrated and
// its version stored, and several threads write at once.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <thread>

#include "services/backend/rank_announcements.h"
#include "services/backend/schema.h"
#include "tests/services/backend/backend_fixture.h"

namespace backend::testing {
namespace {

class StorageTest : public ::testing::TestWithParam<SqlEngine> {
  protected:
    void SetUp() override {
        directory_ = freshDirectory("storage");
        if (GetParam() == SqlEngine::postgresql)
            url_ = kuzo::testing::PostgresCluster::shared().freshDatabase();
        else
            url_ = (directory_ / "players.sqlite").string();
        store_ = openStore(url_, 4);
    }
    void TearDown() override {
        store_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
    void reopen() {
        store_.reset();
        store_ = openStore(url_, 4);
    }
    long long rankOf(const std::string& id) { return store_->rank(id, 0)->self.rank; }

    std::filesystem::path directory_;
    std::string url_;
    std::unique_ptr<SqlStore> store_;
};

TEST_P(StorageTest, WhatIsWrittenComesBackExactly) {
    EXPECT_EQ(store_->registerPlayer("p1", "Ann \"Q\" é ✓"), RegisterOutcome::created);
    EXPECT_EQ(store_->registerPlayer("p1", "Anna"), RegisterOutcome::renamed);
    EXPECT_FALSE(store_->collectables("p1"));
    Collectables values = {"a'1", "2", "3", "4", "5", "6", "7", "; DROP TABLE players; --"};
    EXPECT_TRUE(store_->saveCollectables("p1", values));
    values[1] = "20";
    EXPECT_TRUE(store_->saveCollectables("p1", values));
    EXPECT_FALSE(store_->saveCollectables("ghost", values));
    EXPECT_EQ(store_->collectables("p1"), values);

    // Scores past float's 24 bits and with fractions keep every digit.
    ASSERT_TRUE(store_->reportScore("p1", 16777318));  // 16777217 above 101
    ASSERT_TRUE(store_->reportScore("p1", 101));
    ASSERT_TRUE(store_->reportScore("p1", 101.25 + 0.5));
    auto player = store_->findPlayer("p1");
    ASSERT_TRUE(player);
    EXPECT_EQ(player->name, "Anna");
    EXPECT_EQ(player->score, 16777217.75);
    EXPECT_EQ(player->lastPoints, 101.75);
    EXPECT_FALSE(store_->reportScore("ghost", 131));
    EXPECT_FALSE(store_->findPlayer("ghost"));

    EXPECT_TRUE(store_->saveLink("abc", "https://kuzo.test/?invite/room12"));
    EXPECT_FALSE(store_->saveLink("abc", "https://kuzo.test/?invite/room34"));
    EXPECT_EQ(store_->findLink("abc"), "https://kuzo.test/?invite/room12");
    EXPECT_FALSE(store_->findLink("abd"));

    store_->saveSession("h1", "p1", 100, 50);
    store_->saveSession("h2", "p1", 200, 50);
    EXPECT_EQ(store_->sessionPlayer("h1", 99), "p1");
    EXPECT_FALSE(store_->sessionPlayer("h1", 100));
    store_->saveSession("h3", "p1", 300, 150);  // drops h1 on the way
    EXPECT_EQ(store_->query("SELECT COUNT(*) FROM sessions").rows[0].integer(0), 2);

    reopen();
    EXPECT_EQ(store_->findPlayer("p1")->score, 16777217.75);
    EXPECT_EQ(store_->collectables("p1"), values);
    EXPECT_EQ(store_->sessionPlayer("h2", 150), "p1");
    EXPECT_EQ(store_->schemaVersion(), kSchemaVersion);
}

// A tie of every player who never won a round: ranks by who reached the score first,
// kept through changes and rebuilt the same on reopening.
TEST_P(StorageTest, TiesRankByWhoReachedTheScoreFirst) {
    constexpr int kTied = 5000;
    std::vector<Player> players;
    for (int i = 0; i < kTied; ++i) players.push_back({"q" + std::to_string(i), "Q", 0, {}});
    store_->insertPlayers(players);
    store_->registerPlayer("late", "L");
    ASSERT_TRUE(store_->reportScore("q2047", 131));  // 30: above everyone
    ASSERT_TRUE(store_->reportScore("late", 131));   // 30 as well, but reached later
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass ? "reopened" : "as written");
        EXPECT_EQ(rankOf("q2047"), 1);
        EXPECT_EQ(rankOf("late"), 2);
        EXPECT_EQ(rankOf("q0"), 3);
        EXPECT_EQ(rankOf("q2046"), 2049);
        EXPECT_EQ(rankOf("q2048"), 2050);
        EXPECT_EQ(rankOf("q4999"), kTied + 1);
        auto view = store_->rank("q0", 3);
        ASSERT_EQ(view->top.size(), 3u);
        EXPECT_EQ(view->top[0].player.id, "q2047");
        EXPECT_EQ(view->top[1].player.id, "late");
        EXPECT_EQ(view->top[2].player.id, "q0");
        EXPECT_EQ(view->top[2].rank, 3);
        EXPECT_EQ(store_->rankedPlayers(), kTied + 1);
        reopen();
    }
    EXPECT_FALSE(store_->rank("ghost", 3));
}

// Serving threads write at once (and all of them to one player too): every answered write
// is there, and the ranks are those of a full sort.
TEST_P(StorageTest, ConcurrentWritesAllLandAndRanksStayExact) {
    constexpr int kThreads = 8, kReports = 10;
    for (int t = 0; t < kThreads; ++t) store_->registerPlayer("t" + std::to_string(t), "T");
    store_->registerPlayer("shared", "S");
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::string id = "t" + std::to_string(t);
            for (int i = 0; i < kReports; ++i) {
                store_->reportScore(id, 101 + t + 1);  // t+1 points each match
                store_->reportScore(id, 101);
                store_->reportScore("shared", 102 + i + t * kReports);  // always rising
                store_->saveCollectables(id, {"1", "2", "3", "4", "5", "6", "7", id});
            }
        });
    for (auto& thread : threads) thread.join();
    std::vector<std::pair<double, std::string>> scores;
    for (int t = 0; t < kThreads; ++t) {
        std::string id = "t" + std::to_string(t);
        EXPECT_EQ(store_->findPlayer(id)->score, (t + 1) * kReports) << id;
        EXPECT_EQ(store_->collectables(id)->at(7), id);
    }
    // Reports to one player from many threads apply one after another in some order: at
    // least the highest report's gain is in.
    EXPECT_GE(store_->findPlayer("shared")->score, kThreads * kReports);
    auto view = store_->rank("shared", 20);
    ASSERT_EQ(view->top.size(), static_cast<size_t>(kThreads + 1));
    for (size_t i = 0; i < view->top.size(); ++i) {
        EXPECT_EQ(rankOf(view->top[i].player.id), static_cast<long long>(i + 1));
        if (i) EXPECT_GE(view->top[i - 1].player.score, view->top[i].player.score);
    }
}

// The top of the list is answered from memory: it must follow every change of a score or
// a name, and agree with the own line.
TEST_P(StorageTest, TheTopOfTheListFollowsScoresAndNames) {
    for (const char* id : {"a", "b", "c"}) store_->registerPlayer(id, std::string("N") + id);
    ASSERT_TRUE(store_->reportScore("b", 121));  // b: 20
    ASSERT_TRUE(store_->reportScore("c", 111));  // c: 10
    auto names = [&](const std::string& asking) {
        std::vector<std::string> out;
        auto view = store_->rank(asking, 3);
        for (const RankedPlayer& row : view->top)
            out.push_back(row.player.id + ":" + row.player.name + ":" +
                          std::to_string(static_cast<int>(row.player.score)) + "@" +
                          std::to_string(row.rank));
        return out;
    };
    using Lines = std::vector<std::string>;
    EXPECT_EQ(names("a"), (Lines{"b:Nb:20@1", "c:Nc:10@2", "a:Na:0@3"}));
    store_->registerPlayer("c", "Cee");
    ASSERT_TRUE(store_->reportScore("c", 141));  // c: 10 + 30 (measured from its last report, 111)
    EXPECT_EQ(names("a"), (Lines{"c:Cee:40@1", "b:Nb:20@2", "a:Na:0@3"}));
    auto view = store_->rank("c", 1);
    EXPECT_EQ(view->self.rank, 1);
    EXPECT_EQ(view->self.player.score, 40);
    EXPECT_EQ(view->self.player.name, "Cee");
    reopen();
    EXPECT_EQ(names("b"), (Lines{"c:Cee:40@1", "b:Nb:20@2", "a:Na:0@3"}));
}

TEST_P(StorageTest, ALayoutFromANewerServerIsRefused) {
    store_.reset();
    // Left as a newer server would have left it.
    if (GetParam() == SqlEngine::postgresql) {
        kuzo::testing::PostgresCluster::shared().execute("UPDATE schema_version SET version = 99",
                                                         url_.substr(url_.rfind('/') + 1));
    } else {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(url_.c_str(), &db), SQLITE_OK);
        sqlite3_exec(db, "UPDATE schema_version SET version = 99", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    try {
        openStore(url_, 1);
        ADD_FAILURE() << "opened";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("newer"), std::string::npos) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, StorageTest, bothEngines(), engineName);

// Two backend processes on one PostgreSQL database: each one's ranks follow the other's
// writes (announced at commit), not only its own.
TEST(PostgresRanks, TwoServersOnOneDatabaseRankTheSame) {
    std::string url = kuzo::testing::PostgresCluster::shared().freshDatabase();
    PostgresStore first(url, 2);
    PostgresStore second(url, 2);
    first.registerPlayer("a", "A");
    second.registerPlayer("b", "B");
    ASSERT_TRUE(first.reportScore("b", 131));   // b: 30, written through the first
    ASSERT_TRUE(second.reportScore("a", 111));  // a: 10, through the second
    auto settled = [&] {
        return first.rankedPlayers() == 2 && second.rankedPlayers() == 2 &&
               first.rank("b", 0)->self.rank == 1 && second.rank("b", 0)->self.rank == 1 &&
               first.rank("a", 0)->self.rank == 2 && second.rank("a", 0)->self.rank == 2;
    };
    // Announcements arrive on the other connection shortly after the commit.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!settled() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_TRUE(settled());

    // A rename through one shows in the other's list, which it keeps in memory.
    ASSERT_EQ(second.rank("a", 1)->top.at(0).player.name, "B");
    first.registerPlayer("b", "Bee");
    auto renamed = [&] { return second.rank("a", 1)->top.at(0).player.name == "Bee"; };
    while (!renamed() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_TRUE(renamed());
}

// Sessions are kept in memory by the server that saw them; one made by another server on
// the same database is read from it, and a kept one still ends at its expiry.
TEST(PostgresSessions, EachServerFindsTheOthersSessionsAndNoneOutlivesItsExpiry) {
    std::string url = kuzo::testing::PostgresCluster::shared().freshDatabase();
    PostgresStore first(url, 2);
    PostgresStore second(url, 2);
    first.saveSession("h1", "p1", 100, 10);
    EXPECT_EQ(first.sessionPlayer("h1", 99), "p1");
    EXPECT_EQ(second.sessionPlayer("h1", 99), "p1");
    EXPECT_FALSE(first.sessionPlayer("h1", 100));
    EXPECT_FALSE(second.sessionPlayer("h1", 100));
    EXPECT_FALSE(second.sessionPlayer("h2", 50));
    second.saveSession("h2", "p2", 200, 10);
    EXPECT_EQ(first.sessionPlayer("h2", 50), "p2");
}

// Announcements come from other processes: what does not parse is skipped, never trusted.
TEST(RankAnnouncements, RecordsRoundTripAndMalformedLinesAreSkipped) {
    std::vector<RankAnnouncement> sent = {{RankAnnouncement::Kind::place, 3, {16777217.75, 12}},
                                          {RankAnnouncement::Kind::rename, 4, {}},
                                          {RankAnnouncement::Kind::place, 9, {0.1, 1}}};
    std::string payload;
    for (const RankAnnouncement& one : sent) payload += announcementRecord(one) + "\n";
    payload += "x 1\np 5\np -1 3 4\np 6 1e999 2\np 7 3 9z\nr\n\nr 8 9\n";
    auto received = parseAnnouncements(payload);
    ASSERT_EQ(received.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(received[i].kind, sent[i].kind);
        EXPECT_EQ(received[i].row, sent[i].row);
        if (sent[i].kind == RankAnnouncement::Kind::place) EXPECT_EQ(received[i].key, sent[i].key);
    }
}

// A file of the previous layout (count tables kept by triggers) is migrated on open:
// every record stays, the count tables go, the new version is stored.
TEST(SqliteMigration, TheCountTablesLayoutIsMigratedKeepingEveryRecord) {
    auto directory = freshDirectory("migrate2");
    auto path = (directory / "old.sqlite").string();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const char* layout2 = R"sql(
CREATE TABLE players(id INTEGER PRIMARY KEY, fb_id TEXT NOT NULL UNIQUE, name TEXT NOT NULL,
  score REAL NOT NULL DEFAULT 0, reached INTEGER NOT NULL, last_points REAL);
CREATE INDEX players_by_score ON players(score DESC, reached);
CREATE TABLE collectables(player_id INTEGER PRIMARY KEY REFERENCES players(id) ON DELETE CASCADE,
  achievement TEXT NOT NULL, gold TEXT NOT NULL, silver TEXT NOT NULL, bronze TEXT NOT NULL,
  game_played TEXT NOT NULL, game_won TEXT NOT NULL, round_played TEXT NOT NULL,
  round_won TEXT NOT NULL);
CREATE TABLE sessions(token_hash TEXT PRIMARY KEY, player TEXT NOT NULL,
  expires_at INTEGER NOT NULL) WITHOUT ROWID;
CREATE INDEX sessions_by_expiry ON sessions(expires_at);
CREATE TABLE short_links(code TEXT PRIMARY KEY, target TEXT NOT NULL) WITHOUT ROWID;
CREATE TABLE counters(name TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID;
INSERT INTO counters VALUES('reached', 3);
CREATE TABLE score_counts(score REAL PRIMARY KEY, n INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE tie_counts(score REAL NOT NULL, block INTEGER NOT NULL, n INTEGER NOT NULL,
  PRIMARY KEY(score, block)) WITHOUT ROWID;
CREATE TRIGGER players_count_insert AFTER INSERT ON players BEGIN
  INSERT INTO score_counts(score, n) VALUES(NEW.score, 1) ON CONFLICT(score) DO UPDATE SET n = n + 1;
END;
INSERT INTO players VALUES(1, 'a', 'A', 30, 3, 131), (2, 'b', 'B', 30, 2, NULL), (3, 'c', 'C', 0, 1, NULL);
INSERT INTO collectables VALUES(1, '1', '2', '3', '4', '5', '6', '7', '8');
INSERT INTO sessions VALUES('hash', 'a', 99999999999);
INSERT INTO short_links VALUES('code', 'https://kuzo.test/?invite/room13');
PRAGMA user_version=2;
)sql";
    ASSERT_EQ(sqlite3_exec(db, layout2, nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
    {
        SqliteStore store(path);
        EXPECT_EQ(store.schemaVersion(), kSchemaVersion);
        EXPECT_EQ(store.rank("b", 0)->self.rank, 1);  // reached 30 before a
        EXPECT_EQ(store.rank("a", 0)->self.rank, 2);
        EXPECT_EQ(store.findPlayer("a")->lastPoints, 131);
        EXPECT_EQ(store.collectables("a")->at(7), "8");
        EXPECT_EQ(store.sessionPlayer("hash", 0), "a");
        EXPECT_EQ(store.findLink("code"), "https://kuzo.test/?invite/room13");
        EXPECT_EQ(store
                      .query("SELECT COUNT(*) FROM sqlite_schema WHERE name IN"
                             " ('score_counts', 'tie_counts', 'players_count_insert')")
                      .rows[0]
                      .integer(0),
                  0);
        store.registerPlayer("d", "D");  // the counter goes on from the old one
        EXPECT_EQ(store.query("SELECT reached FROM players WHERE fb_id = 'd'").rows[0].integer(0),
                  4);
    }
    std::filesystem::remove_all(directory);
}

TEST(PostgresParameters, QuestionNumbersBecomeDollarNumbersOutsideQuotes) {
    struct Case {
        const char* sql;
        const char* expected;
    } cases[] = {
        {"SELECT ?1, ?2", "SELECT $1, $2"},
        {"WHERE a = ?12 AND b = '?3' AND \"?4\" = ?4",
         "WHERE a = $12 AND b = '?3' AND \"?4\" = $4"},
        {"SELECT '?' || ?1", "SELECT '?' || $1"},
        {"SELECT 'it''s ?1', ?2", "SELECT 'it''s ?1', $2"},
        {"SELECT ?", "SELECT ?"},
    };
    for (const Case& c : cases) EXPECT_EQ(toPostgresParameters(c.sql), c.expected) << c.sql;
}

}  // namespace
}  // namespace backend::testing

// The rows of players seen recently, kept in memory so that their rank answer reads
// nothing: after every write path (here and in another process on the same database) the
// answer is the one a full sort of the stored rows gives, and a kept row answers with the
// database away.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "tests/services/backend/backend_fixture.h"

namespace backend::testing {
namespace {

struct Answer {
    long long rank = 0;
    double score = 0;
    std::string name;
    bool operator==(const Answer&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Answer& answer) {
    return out << "#" << answer.rank << " " << answer.score << " " << answer.name;
}

// Every stored player's rank by the tie rule (score descending, then who reached it
// first), from the rows themselves: what no memory of the store takes part in.
std::map<std::string, Answer> sortedFromRows(SqlStore& store) {
    struct Row {
        std::string id, name;
        double score;
        long long reached;
    };
    std::vector<Row> rows;
    for (const SqlRow& row : store.query("SELECT fb_id, name, score, reached FROM players").rows)
        rows.push_back({row.text(0), row.text(1), row.real(2), row.integer(3)});
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return a.score != b.score ? a.score > b.score : a.reached < b.reached;
    });
    std::map<std::string, Answer> out;
    for (size_t i = 0; i < rows.size(); ++i)
        out[rows[i].id] = {static_cast<long long>(i + 1), rows[i].score, rows[i].name};
    return out;
}

Answer answerOf(SqlStore& store, const std::string& id) {
    auto view = store.rank(id, 0);
    if (!view) return {};
    return {view->self.rank, view->self.player.score, view->self.player.name};
}

// Waits for something another process sends (an announcement) to arrive.
bool eventually(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

class RecentPlayersTest : public ::testing::TestWithParam<SqlEngine> {
  protected:
    void SetUp() override {
        directory_ = freshDirectory("recent");
        url_ = GetParam() == SqlEngine::postgresql
                   ? kuzo::testing::PostgresCluster::shared().freshDatabase()
                   : (directory_ / "players.sqlite").string();
        store_ = openStore(url_, 4, 100);
    }
    void TearDown() override {
        store_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }

    std::filesystem::path directory_;
    std::string url_;
    std::unique_ptr<SqlStore> store_;
};

// Each step is one write path; after each, every player must answer as the rows do.
TEST_P(RecentPlayersTest, AfterEveryWritePathEachAnswerIsTheStoredRowsRank) {
    SqlStore& store = *store_;
    struct Step {
        const char* what;
        std::function<void()> write;
    };
    const std::vector<Step> steps = {
        {"registrations",
         [&] {
             for (const char* id : {"a", "b", "c", "d", "e"})
                 store.registerPlayer(id, std::string("N") + id);
         }},
        {"a report that rises", [&] { store.reportScore("c", 131); }},
        {"a report that falls", [&] { store.reportScore("c", 101); }},
        {"a rename of a kept player", [&] { store.registerPlayer("c", "Cee"); }},
        {"a report after the rename", [&] { store.reportScore("c", 141); }},
        {"a report reaching a held score later", [&] { store.reportScore("a", 141); }},
        {"a registration again under the same name", [&] { store.registerPlayer("a", "Na"); }},
        {"a match won through the combined report", [&] { store.reportAndRank("e", 250, 5); }},
        {"a report of an unknown player", [&] { store.reportScore("ghost", 131); }},
        {"a bulk load",
         [&] {
             store.insertPlayers({{"f", "Nf", 500, {}}, {"g", "Ng", 0, {}}});
         }},
        {"a rename of a player from the bulk load", [&] { store.registerPlayer("f", "Eff"); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.write();
        auto expected = sortedFromRows(store);
        // Asked in a row, the second answer comes from memory, and the player is kept for
        // the next step's write (on PostgreSQL a rename's own announcement, coming back,
        // may forget it again: that only costs a read).
        for (const auto& [id, answer] : expected)
            for (int pass = 0; pass < 2; ++pass)
                EXPECT_EQ(answerOf(store, id), answer) << id << " pass " << pass;
    }
    EXPECT_FALSE(store.rank("ghost", 0));
}

INSTANTIATE_TEST_SUITE_P(Engines, RecentPlayersTest, bothEngines(), engineName);

// The point of keeping them: a kept player's answer needs no database at all, one pushed
// out by more recent players reads its row again.
TEST(RecentPlayers, AKeptPlayerIsAnsweredWithTheDatabaseAway) {
    kuzo::testing::PostgresCluster cluster;
    {
        PostgresStore store(cluster.freshDatabase(), 2, 2);
        for (const char* id : {"a", "b", "c"}) store.registerPlayer(id, std::string("N") + id);
        ASSERT_TRUE(store.reportScore("b", 131));       // b: 30, then a and c at 0
        ASSERT_EQ(store.rank("c", 2)->top.size(), 2u);  // the top's names are read once

        cluster.stop();
        for (auto [id, rank, score] : {std::tuple{"b", 1, 30}, std::tuple{"c", 3, 0}}) {
            auto view = store.rank(id, 2);
            ASSERT_TRUE(view) << id;
            EXPECT_EQ(view->self.rank, rank) << id;
            EXPECT_EQ(view->self.player.score, score) << id;
            ASSERT_EQ(view->top.size(), 2u);
            EXPECT_EQ(view->top[0].player.name, "Nb");
            EXPECT_EQ(view->top[1].player.name, "Na");
        }
        EXPECT_THROW(store.rank("a", 2), std::exception);  // the third: not kept
        cluster.start();
        // A connection the restart dropped fails once, then connects again.
        auto again = [&] {
            try {
                return store.rank("a", 2);
            } catch (const std::exception&) {
                return store.rank("a", 2);
            }
        };
        EXPECT_EQ(again()->self.rank, 2);
    }
}

// Two backend processes on one database: a player kept by the first follows what the
// second writes, through its announcements, and through the reload after announcements
// were missed (the first's listening connection cut).
TEST(RecentPlayers, AKeptPlayerFollowsAnotherServersWrites) {
    std::string url = kuzo::testing::PostgresCluster::shared().freshDatabase();
    PostgresStore first(url, 2);
    PostgresStore second(url, 2);
    first.registerPlayer("p", "P");
    first.registerPlayer("q", "Q");
    ASSERT_EQ(answerOf(first, "p"), (Answer{1, 0, "P"}));
    ASSERT_TRUE(eventually([&] { return second.rankedPlayers() == 2; }));

    auto agreesWithRows = [&] {
        auto expected = sortedFromRows(first);
        return answerOf(first, "p") == expected["p"] && answerOf(first, "q") == expected["q"];
    };
    ASSERT_TRUE(second.reportScore("q", 131));  // q: 30 passes p
    EXPECT_TRUE(eventually(agreesWithRows)) << answerOf(first, "p");
    EXPECT_EQ(answerOf(first, "p"), (Answer{2, 0, "P"}));
    second.registerPlayer("p", "Pee");
    EXPECT_TRUE(eventually([&] { return answerOf(first, "p").name == "Pee"; }));

    // Cut every listening connection; what the second writes meanwhile reaches the first
    // through no announcement, only through its reload once it listens again.
    auto listening = [&] {
        return first
            .query(
                "SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database()"
                " AND query LIKE 'LISTEN%'")
            .rows.at(0)
            .integer(0);
    };
    ASSERT_TRUE(eventually([&] { return listening() == 2; }));
    first.query(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = "
        "current_database() AND query LIKE 'LISTEN%'");
    ASSERT_TRUE(eventually([&] { return listening() == 0; }));
    second.registerPlayer("p", "Pea");
    ASSERT_TRUE(second.reportScore("p", 201));  // p: 100 passes q again
    EXPECT_TRUE(eventually([&] {
        return answerOf(first, "p") == (Answer{1, 100, "Pea"});
    })) << answerOf(first, "p");
    EXPECT_TRUE(agreesWithRows());
}

}  // namespace
}  // namespace backend::testing

// kuzo-backend migrate: a SQLite store moved into PostgreSQL keeps every record byte for
// byte, ranks the same, and goes on numbering where it left off; a target that already
// holds records is refused with nothing written.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/services/backend/backend_fixture.h"

namespace backend::testing {
namespace {

// The status is the one pclose returns, not the bare exit code: on Linux an exit with 2 reads as
// 512. The tests therefore only compare it with 0. It stays -1 when the program couldn't be
// started.
struct ProgramRun {
    int status = -1;
    std::string output;
};

// Runs the command through the shell and returns its output, errors included. Both arguments stand
// in single quotes, so neither may contain one.
ProgramRun runMigrate(const std::string& from, const std::string& to) {
    std::string command =
        std::string(KUZO_BACKEND_BINARY) + " migrate --from '" + from + "' --to '" + to + "' 2>&1";
    ProgramRun run;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[512];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe)) run.output += buffer;
    // The output has been read to its end by now, so the program can't be stuck on a full pipe
    // while pclose waits for it.
    run.status = pipe ? pclose(pipe) : -1;
    return run;
}

// Reads the tables with plain SQL through the base class, so the same query can be put to both
// kinds of store.
std::vector<SqlRow> rowsOf(SqlStore& store, const std::string& sql) {
    return store.query(sql).rows;
}

// Fills a SQLite store with awkward values, migrates it with the real program, and compares the
// two stores row by row, then by rank, then by the numbers they give to the next player.
TEST(StoreMigration, EveryRecordMovesByteForByteAndRanksStayTheSame) {
    auto directory = freshDirectory("migrate");
    auto path = (directory / "players.sqlite").string();
    std::vector<std::string> ids;
    {
        // The block closes this store before the program opens the same file.
        SqliteStore source(path);
        std::vector<Player> bulk;
        for (int i = 0; i < 2500; ++i)  // more than one page of the copy
            bulk.push_back({"b" + std::to_string(i), "Bulk " + std::to_string(i), double(i % 7),
                            i % 3 ? std::optional<double>(150.5) : std::nullopt});
        source.insertPlayers(bulk);
        source.registerPlayer("u1", "Zoë \"Q\" ' ✓ \xF0\x9F\x83\x8F");
        source.registerPlayer("u2", "Ann");
        // Less the match start of 101 this is 16777217.125, just above 2^24, where a four-byte
        // float can no longer hold every whole number; a column of that type would change the
        // score.
        ASSERT_TRUE(source.reportScore("u1", 16777318.125));
        ASSERT_TRUE(source.reportScore("u2", 106));  // 5: ties with the bulk's 5s, reached last
        source.saveCollectables("u1", {"1,0,0,", "2", "3", "4", "5", "6", "7", "it's"});
        source.saveCollectables("b7", {"", "", "", "", "", "", "", ""});
        // The expiry is larger than a signed 32-bit number can hold, so a narrower column would
        // fail or alter it.
        source.saveSession("hash1", "u1", 4102444800, 0);
        source.saveLink("c0de", "https://kuzo.test/?invite/room123");
    }
    std::string url = kuzo::testing::PostgresCluster::shared().freshDatabase();
    auto run = runMigrate(path, url);
    ASSERT_EQ(run.status, 0) << run.output;
    // The 2502 players are the 2500 of the bulk plus u1 and u2.
    EXPECT_NE(run.output.find("migrated 2502 players, 2 collectables, 1 sessions, 1 short links"),
              std::string::npos)
        << run.output;

    SqliteStore source(path);
    PostgresStore target(url, 2);
    // Each query sets its order, since neither database promises one otherwise and rows are
    // compared by position.
    const char* tables[] = {
        "SELECT id, fb_id, name, score, reached, last_points FROM players ORDER BY id",
        "SELECT * FROM collectables ORDER BY player_id",
        "SELECT token_hash, player, expires_at FROM sessions ORDER BY token_hash",
        "SELECT code, target FROM short_links ORDER BY code"};
    for (const char* sql : tables) {
        auto before = rowsOf(source, sql), after = rowsOf(target, sql);
        // The sizes must agree before the loop uses one index for both lists.
        ASSERT_EQ(before.size(), after.size()) << sql;
        for (size_t r = 0; r < before.size(); ++r)
            EXPECT_EQ(before[r].values, after[r].values) << sql << " row " << r;
    }
    // Several of these are ties: b5 has 5 like u2, while b0 and b2499 both have 0, as 2499 is 7 *
    // 357. Equal ranks show that ties are settled the same way on both sides.
    for (const std::string id : {"u1", "u2", "b0", "b5", "b2499"}) {
        EXPECT_EQ(source.rank(id, 0)->self.rank, target.rank(id, 0)->self.rank) << id;
    }
    auto list = target.rank("u2", 3)->top;
    ASSERT_EQ(list.size(), 3u);
    // u1 has by far the highest score, so the name with quotes and multi-byte characters comes
    // first.
    EXPECT_EQ(list[0].player.name, "Zoë \"Q\" ' ✓ \xF0\x9F\x83\x8F");
    // Numbering goes on after the copied records on both.
    source.registerPlayer("new", "N");
    target.registerPlayer("new", "N");
    const char* newest = "SELECT id, reached FROM players WHERE fb_id = 'new'";
    // Both the row id and the reached number must match, so the target's counters were moved past
    // the copied rows and don't start again at the beginning.
    EXPECT_EQ(rowsOf(source, newest)[0].values, rowsOf(target, newest)[0].values);

    // Again into the same database: refused, nothing added.
    auto again = runMigrate(path, url);
    EXPECT_NE(again.status, 0);
    EXPECT_NE(again.output.find("empty database"), std::string::npos) << again.output;
    // The 2502 copied players plus "new", which was registered after the copy.
    EXPECT_EQ(rowsOf(target, "SELECT COUNT(*) FROM players")[0].integer(0), 2503);
    std::filesystem::remove_all(directory);
}

// Each refusal shows as a status other than 0, from the same command as the successful run above.
TEST(StoreMigration, AMissingSourceOrANonPostgresTargetIsRefused) {
    std::string url = kuzo::testing::PostgresCluster::shared().freshDatabase();
    EXPECT_NE(runMigrate("/nonexistent/players.sqlite", url).status, 0);
    auto directory = freshDirectory("migrate-target");
    EXPECT_NE(
        runMigrate((directory / "a.sqlite").string(), (directory / "b.sqlite").string()).status, 0);
    std::filesystem::remove_all(directory);
}

}  // namespace
}  // namespace backend::testing

// A match's result at a real kuzo-backend, for every way a match ends, with the client
// process finishing normally and killed with SIGKILL in the frame the match ended. The
// match runs in a separate process (match_records_client) whose settings are on disk;
// after a kill the test starts both clients again on the same data directories, as a
// restart would, and lets them send what they had queued.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "account/upload_queue.h"
#include "frontend/game_client.h"
#include "platform/web_client_curl.h"
#include "tests/services/backend/backend_fixture.h"

extern char** environ;

namespace card::kuzo::quelmar::testing {
namespace {

// The wait status of the client process.
int runClient(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

class MatchRecordsTest : public backend::testing::BackendFixture {
  protected:
    bool wantsDictionary() const override { return true; }

    void registerPlayer(const std::string& id) { store_->registerPlayer(id, id); }

    // A restart of a client: its store as the killed process left it, its queue sent.
    void restartAndDrain(const std::filesystem::path& dir) {
        engine::CurlWebClient web;
        frontend::GameClientOptions o;
        o.config.backendBaseUrl = origin_;
        o.config.apiKey = backend::testing::kTestApiKey;
        o.dataDir = dir;
        o.web = &web;
        frontend::GameClient client(o);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (client.uploads().waiting() > 0 && std::chrono::steady_clock::now() < deadline) {
            client.engine().frame(1.0 / 30);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(client.uploads().waiting(), 0u) << dir;
    }

    struct Record {
        std::string gamePlayed, gameWon, roundPlayed, roundWon;
        double score;
    };
    Record recordOf(const std::string& id) {
        Record r{"", "", "", "", store_->findPlayer(id)->score};
        if (auto c = store_->collectables(id)) {
            r.gamePlayed = (*c)[4];
            r.gameWon = (*c)[5];
            r.roundPlayed = (*c)[6];
            r.roundWon = (*c)[7];
        }
        return r;
    }
};

TEST_F(MatchRecordsTest, EveryEndingReachesTheBackendOnceAndWholeAlsoAfterAKill) {
    struct Ending {
        const char* name;
        // The winner's overall score after the match: the points it reported at the end,
        // less the 101 the match started from.
        double winnerScore;
        bool bothFinish;  // both phones end the match (not the one whose connection went)
    };
    const Ending endings[] = {
        {"declaration", 272 - 101, true},  // 172 + 100 against a declaration without a life
        {"surrender", 207 - 101, true},    // 187 + 20
        {"left", 0, false},                // no round was scored: no points reported
    };
    int run = 0;
    for (const Ending& e : endings) {
        for (const char* how : {"wait", "kill"}) {
            SCOPED_TRACE(std::string(e.name) + ", " + how);
            const std::string a = "ada" + std::to_string(run), b = "bo" + std::to_string(run);
            ++run;
            const std::string tokenA = registerDirectly(a, a), tokenB = registerDirectly(b, b);
            const auto dirA = directory_ / a, dirB = directory_ / b;
            int status =
                runClient({MATCH_RECORDS_CLIENT, origin_, backend::testing::kTestApiKey,
                           dirA.string(), dirB.string(), a, b, tokenA, tokenB, e.name, how});
            if (std::string(how) == "kill") {
                ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
                restartAndDrain(dirA);
                restartAndDrain(dirB);
            } else {
                ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            }
            const Record ra = recordOf(a), rb = recordOf(b);
            // Who won: the stayer, or the phone whose points ended above.
            const bool aWon = e.bothFinish ? ra.gameWon == "1" : true;
            const Record& winner = aWon ? ra : rb;
            const Record& loser = aWon ? rb : ra;
            EXPECT_EQ(winner.gamePlayed, "1");
            EXPECT_EQ(winner.gameWon, "1");
            EXPECT_EQ(winner.score, e.winnerScore);
            if (e.bothFinish) {
                EXPECT_EQ(loser.gamePlayed, "1");
                EXPECT_EQ(loser.gameWon, "0");
                EXPECT_EQ(loser.score, 0);
                EXPECT_EQ(winner.roundPlayed, "1");
                EXPECT_EQ(loser.roundPlayed, "1");
                EXPECT_EQ(winner.roundWon, "1");
                EXPECT_EQ(loser.roundWon, "0");
            } else {
                // The phone that lost its connection never finished the match.
                EXPECT_EQ(loser.gamePlayed, "");
                EXPECT_EQ(winner.roundPlayed, "0");
            }
        }
    }
}

TEST_F(MatchRecordsTest, AMatchAndItsRematchAreTwoRecordsAtTheBackend) {
    const std::string a = "ada-re", b = "bo-re";
    const std::string tokenA = registerDirectly(a, a), tokenB = registerDirectly(b, b);
    int status = runClient({MATCH_RECORDS_CLIENT, origin_, backend::testing::kTestApiKey,
                            (directory_ / a).string(), (directory_ / b).string(), a, b, tokenA,
                            tokenB, "rematch", "wait"});
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const Record ra = recordOf(a), rb = recordOf(b);
    // The creator moves first in both matches, and both times its declaration loses.
    const bool aWon = ra.gameWon == "2";
    const Record& winner = aWon ? ra : rb;
    const Record& loser = aWon ? rb : ra;
    for (const Record* r : {&winner, &loser}) {
        EXPECT_EQ(r->gamePlayed, "2");
        EXPECT_EQ(r->roundPlayed, "2");
    }
    EXPECT_EQ(winner.gameWon, "2");
    EXPECT_EQ(loser.gameWon, "0");
    EXPECT_EQ(winner.roundWon, "2");
    EXPECT_EQ(winner.score, 2 * (272 - 101));
    EXPECT_EQ(loser.score, 0);
}

}  // namespace
}  // namespace card::kuzo::quelmar::testing

// kuzo-backend as its own process: every answered write survives SIGKILL, and SIGTERM
// shuts it down cleanly.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "account/backend_api.h"
#include "account/collectables.h"
#include "tests/services/backend/backend_fixture.h"
#include "tests/support/test_provider.h"

namespace backend::testing {
namespace {

// A started kuzo-backend child with its stdout on a pipe.
class BackendProcess {
  public:
    // Forks, points the child's stdout at a pipe, runs the server on port 0 and waits for its
    // first line of output. Port 0 lets the system choose a free port, so that line is the only
    // way the test learns the address. If the pipe can't be made, pid_ stays -1 and out_ null, and
    // the destructor then has nothing to do.
    explicit BackendProcess(const std::string& dbPath, const std::string& trustedIssuer = {}) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // After dup2 the child's stdout refers to the pipe by itself, so both original
            // descriptors can go; the server then holds just that one write end.
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            setenv("KUZO_API_KEY", kTestApiKey, 1);
            setenv("KUZO_LOG_LEVEL", "warn", 1);
            // Without an issuer neither provider variable is set here, as in the SIGTERM test,
            // which registers nobody.
            if (!trustedIssuer.empty()) {
                setenv("KUZO_PROVIDER_TEST_ISSUER", trustedIssuer.c_str(), 1);
                setenv("KUZO_PROVIDER_TEST_CLIENT_ID", kuzo::testing::TestProvider::kClientId, 1);
            }
            // The argument list is variadic, so its end has to be a null of pointer type; a bare 0
            // could be passed as an int.
            execl(KUZO_BACKEND_BINARY, KUZO_BACKEND_BINARY, "--host", "127.0.0.1", "--port", "0",
                  "--db", dbPath.c_str(), "--wordnet-dir", "", static_cast<char*>(nullptr));
            // Reached only when execl failed. _exit leaves without running the exit handlers and
            // flushing the stdio buffers that fork copied from the test program.
            _exit(127);
        }
        // The parent has to drop its own write end: while it is open, a child that dies before
        // printing would leave fgets waiting for an end of file that never comes.
        close(fds[1]);
        out_ = fdopen(fds[0], "r");
        char line[256];
        // Blocks until the child prints a line or ends. A child that ends silently leaves
        // firstLine_ empty, which the tests' check of the "listening on" prefix then reports.
        if (out_ && std::fgets(line, sizeof line, out_)) firstLine_ = line;
    }
    // Kills and reaps a child that is still running, as when a failed ASSERT leaves the test
    // before signalAndWait.
    ~BackendProcess() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_) std::fclose(out_);
    }
    const std::string& firstLine() const { return firstLine_; }
    std::string origin() const {
        auto colon = firstLine_.rfind(':');
        return "http://127.0.0.1:" + std::to_string(std::atoi(firstLine_.c_str() + colon + 1));
    }
    // Sends the signal and returns the wait status.
    int signalAndWait(int signal) {
        kill(pid_, signal);
        int status = 0;
        waitpid(pid_, &status, 0);
        // Once reaped, the pid may be given to another process, so the destructor must not signal
        // it again.
        reaped_ = true;
        return status;
    }

  private:
    // Stays -1 when no child was started, also when fork itself fails.
    pid_t pid_ = -1;
    bool reaped_ = false;
    // The read end of the child's stdout, kept open for as long as this object lives.
    FILE* out_ = nullptr;
    std::string firstLine_;
};

// Makes three writes for each player over HTTP, kills the server right after the last answer, then
// opens the database file in the test's own process and looks for every one of them.
TEST(BackendProcessTest, AnsweredWritesSurviveSigkill) {
    auto directory = freshDirectory("kill");
    auto dbPath = (directory / "players.sqlite").string();
    constexpr int kPlayers = 25;
    // Declared outside the block so that the provider outlives the server that is told to trust
    // its issuer.
    kuzo::testing::TestProvider provider(testIdentity());
    {
        BackendProcess server(dbPath, provider.issuer());
        ASSERT_EQ(server.firstLine().rfind("listening on 127.0.0.1:", 0), 0u) << server.firstLine();
        std::string base = server.origin() + kPlayersPath;
        engine::CurlWebClient web;
        for (int i = 0; i < kPlayers; ++i) {
            std::string subject = "k" + std::to_string(i), id = "test:" + subject;
            // The issuer and client id in the claims are the ones handed to the child through its
            // environment. The subject "k3" belongs to the player id "test:k3".
            std::string idToken = testIdentity().sign(kuzo::testing::TestIdentity::claims(
                provider.issuer(), kuzo::testing::TestProvider::kClientId, subject, secondsNow()));
            auto registered = postAndWait(
                web,
                account::createDataUrl(base, "user-register",
                                       {{"fb_id", id}, {"f_name", "N" + id}, {"score", "0"}}),
                kTestApiKey, {{kIdTokenHeader, idToken}});
            ASSERT_TRUE(registered.ok) << registered.text;
            // Registering answers with a session token in a header; the two writes that follow
            // send it back to act as this player.
            engine::WebHeaders session{
                {kSessionTokenHeader, registered.header(kSessionTokenHeader)}};
            // The loop number goes in as the fifth value after the id, which is what at(4) reads
            // back below, so a record stored under the wrong player would show.
            account::CollectablesRecord record{
                id, "0,0,0,0,0,0,0,0,0,0,", "1", "2", "3", std::to_string(i), "5", "6", "7"};
            ASSERT_TRUE(
                postAndWait(web, account::collectablesUploadUrl(base, record), kTestApiKey, session)
                    .ok);
            // Reported points count from a match start of 101: player 0 sends 101 and is stored
            // with 0, player 24 sends 125 and is stored with 24.
            ASSERT_TRUE(
                postAndWait(web,
                            account::createUrl(base, "getplayer-rank",
                                               {{"id", id}, {"score", std::to_string(101 + i)}}),
                            kTestApiKey, session)
                    .ok);
        }
        // SIGKILL can't be caught, so no shutdown code gets to run: whatever the server had still
        // held in its own memory after answering would be lost here.
        int status = server.signalAndWait(SIGKILL);
        // Shows that the server was still running when the signal came and had not already exited
        // by itself.
        ASSERT_TRUE(WIFSIGNALED(status));
    }
    SqliteStore reopened(dbPath);
    for (int i = 0; i < kPlayers; ++i) {
        std::string id = "test:k" + std::to_string(i);
        auto player = reopened.findPlayer(id);
        ASSERT_TRUE(player) << id;
        EXPECT_EQ(player->name, "N" + id);
        EXPECT_EQ(player->score, i);  // the points above the match start
        auto values = reopened.collectables(id);
        ASSERT_TRUE(values) << id;
        EXPECT_EQ(values->at(4), std::to_string(i));
    }
    // The scores are 0 to 24 with no ties, so test:k0 has the lowest and comes last, at 25.
    EXPECT_EQ(reopened.rank("test:k0", 10)->self.rank, kPlayers);
    std::filesystem::remove_all(directory);
}

// Asks for a player that doesn't exist, which is enough to open a connection, and then expects the
// server to end by itself with that connection still held by the client.
TEST(BackendProcessTest, SigtermStopsCleanly) {
    auto directory = freshDirectory("term");
    BackendProcess server((directory / "players.sqlite").string());
    ASSERT_EQ(server.firstLine().rfind("listening on 127.0.0.1:", 0), 0u) << server.firstLine();
    engine::CurlWebClient web;
    // A keep-alive connection stays open across the shutdown request.
    EXPECT_EQ(postAndWait(web, server.origin() + kPlayersPath + "getplayer-info?id=x").status, 404);
    int status = server.signalAndWait(SIGTERM);
    // True only for a process that exited by itself; one killed by SIGTERM's default action would
    // fail here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::filesystem::remove_all(directory);
}

// Starts the program directly instead of through BackendProcess, which always sets the key.
TEST(BackendProcessTest, RefusesToStartWithoutApiKey) {
    pid_t pid = fork();
    if (pid == 0) {
        // The child inherits the test's environment, where a key may be set.
        unsetenv("KUZO_API_KEY");
        // Keeps what the program prints to stderr on refusing out of the test's output.
        freopen("/dev/null", "w", stderr);
        execl(KUZO_BACKEND_BINARY, KUZO_BACKEND_BINARY, "--port", "0", "--db", "/nonexistent/x",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // The program's own refusal is 2, while a failed execl would give 127, so a binary that can't
    // be run doesn't pass as a refusal.
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
}  // namespace backend::testing

// Connections the server cannot or will not hold: out of descriptors, kuzo-backend pauses
// its accepts and logs at a bounded rate while the connections it has are still served;
// past the idle maximum it closes the connection that has waited longest.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "common/open_files.h"
#include "tests/services/backend/backend_fixture.h"
#include "tests/services/backend/raw_http.h"

namespace backend::testing {
namespace {

std::string infoRequest() {
    return std::string("POST ") + kPlayersPath +
           "getplayer-info?id=nobody HTTP/1.1\r\nHost: x\r\n" + "api-key: " + kTestApiKey +
           "\r\n\r\n";
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t countOf(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// kuzo-backend as a child whose open-files limit (soft and hard) is `fileLimit`, its log
// in a file.
class LimitedBackend {
  public:
    LimitedBackend(const std::filesystem::path& directory, rlim_t fileLimit)
        : log_(directory / "backend.log") {
        std::string db = (directory / "players.sqlite").string();
        std::string log = log_.string();
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            rlimit limit{fileLimit, fileLimit};
            setrlimit(RLIMIT_NOFILE, &limit);
            dup2(fds[1], STDOUT_FILENO);
            int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(logFd, STDERR_FILENO);
            close(logFd);
            close(fds[0]);
            close(fds[1]);
            setenv("KUZO_API_KEY", kTestApiKey, 1);
            execl(KUZO_BACKEND_BINARY, KUZO_BACKEND_BINARY, "--host", "127.0.0.1", "--port", "0",
                  "--db", db.c_str(), "--wordnet-dir", "", "--log-level", "warn", "--threads", "2",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        FILE* out = fdopen(fds[0], "r");
        char line[256];
        if (out && std::fgets(line, sizeof line, out)) {
            std::string first = line;
            port_ = static_cast<unsigned short>(std::atoi(first.c_str() + first.rfind(':') + 1));
        }
        if (out) std::fclose(out);
    }
    ~LimitedBackend() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    unsigned short port() const { return port_; }
    std::string log() const { return readFile(log_); }
    // Polls the log (a bounded wait for an event) until it holds `count` lines with `what`.
    bool waitForLog(const std::string& what, size_t count) const {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (countOf(log(), what) >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

  private:
    std::filesystem::path log_;
    pid_t pid_ = -1;
    unsigned short port_ = 0;
};

TEST(ConnectionLimits, OutOfDescriptorsTheServerPausesLogsLittleAndServesWhatItHas) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' runtime opens a pipe to check memory when it meets a new dynamic type;
    // out of descriptors that fails and it reports a false error. Nothing of ours to check.
    GTEST_SKIP() << "the sanitizer runtime itself needs descriptors";
#endif
    ASSERT_TRUE(common::raiseOpenFileLimit());
    auto directory = freshDirectory("descriptors");
    LimitedBackend server(directory, 64);
    ASSERT_NE(server.port(), 0);

    RawConnection existing(server.port());
    ASSERT_TRUE(existing.send(infoRequest()));
    ASSERT_EQ(statusOf(existing.readAnswer()), 404);

    // Far more clients than descriptors: the kernel completes their connections, and the
    // server runs out while accepting them.
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 300; ++i) idle.push_back(std::make_unique<RawConnection>(server.port()));
    const std::string outOfFiles = "open-files limit reached";
    // Two lines are at least one rate-limit interval apart: the shortage has lasted.
    ASSERT_TRUE(server.waitForLog(outOfFiles, 2)) << server.log();

    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(existing.send(infoRequest())) << i;
        ASSERT_EQ(statusOf(existing.readAnswer()), 404) << i;
    }
    // A retry at once would have written megabytes by now.
    std::string log = server.log();
    EXPECT_LT(log.size(), 16u * 1024) << log.substr(0, 2000);
    EXPECT_NE(log.find("pausing accepts"), std::string::npos) << log.substr(0, 2000);

    // When the idle clients leave, new ones are accepted and served again.
    idle.clear();
    RawConnection later(server.port());
    ASSERT_TRUE(later.send(infoRequest()));
    EXPECT_EQ(statusOf(later.readAnswer()), 404);
    std::filesystem::remove_all(directory);
}

class IdleLimitTest : public BackendFixture {};

TEST_F(IdleLimitTest, PastTheIdleMaximumTheLongestWaitingConnectionIsClosed) {
    HttpServerOptions options{"127.0.0.1", 0, 2, {}, {}, {}};
    options.maxIdleConnections = 5;
    HttpServer server(options, [api = api_.get()](const ApiRequest& r) { return api->handle(r); });
    server.start();

    std::vector<std::unique_ptr<RawConnection>> clients;
    for (int i = 0; i < 5; ++i) {
        clients.push_back(std::make_unique<RawConnection>(server.port()));
        // An answer means the server holds the connection, now idle, in this order.
        ASSERT_TRUE(clients.back()->send(infoRequest()));
        ASSERT_EQ(statusOf(clients.back()->readAnswer()), 404) << i;
    }
    // Three more: each pushes out the one that has waited longest.
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<RawConnection>(server.port()));
        clients[static_cast<size_t>(i)]->readToEnd();
        EXPECT_TRUE(clients[static_cast<size_t>(i)]->closedByPeer()) << i;
    }
    // A client half-way through a request is idle too; the answered ones are not counted
    // again until they wait once more.
    for (size_t i = 3; i < clients.size(); ++i) {
        ASSERT_TRUE(clients[i]->send(infoRequest())) << i;
        EXPECT_EQ(statusOf(clients[i]->readAnswer()), 404) << i;
    }
}

}  // namespace
}  // namespace backend::testing

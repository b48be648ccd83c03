// The kuzo-rooms program itself: port 0, the "listening on" line, /healthz, SIGTERM, and
// running out of descriptors.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "raw_client.h"

namespace {

struct Program {
    pid_t pid = -1;
    FILE* out = nullptr;

    // With openFiles > 0 the program runs under that open-files limit (soft and hard), and
    // its log goes to logPath.
    explicit Program(rlim_t openFiles = 0, const std::string& logPath = "") {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(pipeFds[1], STDOUT_FILENO);
            close(pipeFds[0]);
            if (!logPath.empty()) {
                int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                dup2(log, STDERR_FILENO);
            }
            if (openFiles > 0) {
                rlimit limit{openFiles, openFiles};
                setrlimit(RLIMIT_NOFILE, &limit);
            }
            // A test that sends many frames in a row is not a flood.
            execl(KUZO_ROOMS_PROGRAM, KUZO_ROOMS_PROGRAM, "--port", "0", "--host", "127.0.0.1",
                  "--log-level", "warn", "--frames-per-second", "100000", "--frame-burst", "100000",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pipeFds[1]);
        out = fdopen(pipeFds[0], "r");
    }
    ~Program() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out) fclose(out);
    }
    unsigned readPort() {
        char line[256] = {};
        if (fgets(line, sizeof line, out) == nullptr) return 0;
        unsigned port = 0;
        if (std::sscanf(line, "listening on 127.0.0.1:%u", &port) != 1) return 0;
        return port;
    }
    // User and system time so far, in seconds.
    double cpuSeconds() const {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) utime = std::stoull(field);
            if (i == 15) stime = std::stoull(field);
        }
        return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    }
    int stop() {
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST(RoomsProgram, PrintsItsPortAnswersHealthAndStopsOnSigterm) {
    Program program;
    ASSERT_GT(program.pid, 0);
    char line[256] = {};
    ASSERT_NE(fgets(line, sizeof line, program.out), nullptr);
    unsigned port = 0;
    ASSERT_EQ(std::sscanf(line, "listening on 127.0.0.1:%u", &port), 1) << line;
    ASSERT_GT(port, 0u);

    EXPECT_EQ(roomtest::httpGet(port, "/healthz").substr(0, 4), "200 ");
    roomtest::RawClient member(static_cast<unsigned short>(port));
    member.send(R"({"op":"hello","version":"1"})");
    member.send(R"({"op":"create","name":"r1"})");
    ASSERT_TRUE(member.readUntil("joined"));

    kill(program.pid, SIGTERM);
    EXPECT_TRUE(member.readUntil("\"ev\":\"shutdown\""));
    EXPECT_TRUE(member.closedByServer());
    int status = 0;
    waitpid(program.pid, &status, 0);
    program.pid = -1;
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

int countOf(const std::string& text, const std::string& needle) {
    int count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

// Out of descriptors, the program pauses its accepts instead of retrying at once: the
// connection already open is still answered, the CPU stays low and the log small.
TEST(RoomsProgram, OutOfDescriptorsItPausesAcceptsAndServesTheOpenConnections) {
    std::string logPath = ::testing::TempDir() + "kuzo-rooms-nofile-" + std::to_string(getpid());
    Program program(64, logPath);
    ASSERT_GT(program.pid, 0);
    unsigned port = program.readPort();
    ASSERT_GT(port, 0u);
    roomtest::RawClient member(static_cast<unsigned short>(port));
    member.send(R"({"op":"hello","version":"1"})");
    ASSERT_TRUE(member.readUntil("connected"));

    // Idle clients that connect and say nothing, far more than the limit allows.
    std::vector<int> idle;
    for (int i = 0; i < 300; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        idle.push_back(fd);
    }
    auto waitLimit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (fileText(logPath).find("accept failed") == std::string::npos) {
        ASSERT_LT(std::chrono::steady_clock::now(), waitLimit) << "the limit was never reached";
        std::this_thread::yield();
    }

    for (int i = 0; i < 20; ++i) {
        member.send(R"({"op":"ping"})");
        ASSERT_TRUE(member.readUntil("pong")) << i;
    }
    // A quiet spell with the listen queue still full: an accept loop that retried at once
    // would burn a core through it.
    double cpuAtStart = program.cpuSeconds();
    timeval quiet{0, 400'000};
    setsockopt(idle.front(), SOL_SOCKET, SO_RCVTIMEO, &quiet, sizeof quiet);
    char byte = 0;
    EXPECT_EQ(recv(idle.front(), &byte, 1, 0), -1);  // nothing is said to an idle client
    EXPECT_LT(program.cpuSeconds() - cpuAtStart, 0.1);
    member.send(R"({"op":"ping"})");
    EXPECT_TRUE(member.readUntil("pong"));
    EXPECT_LE(countOf(fileText(logPath), "accept failed"), 2) << fileText(logPath).substr(0, 2000);
    for (int fd : idle) close(fd);
    if (!::testing::Test::HasFailure()) std::remove(logPath.c_str());
}

}  // namespace

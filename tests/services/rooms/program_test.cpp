// The kuzo-rooms program itself: port 0, the "listening on" line, /healthz, SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "raw_client.h"

namespace {

struct Program {
    pid_t pid = -1;
    FILE* out = nullptr;

    Program() {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(pipeFds[1], STDOUT_FILENO);
            close(pipeFds[0]);
            execl(KUZO_ROOMS_PROGRAM, KUZO_ROOMS_PROGRAM, "--port", "0", "--host", "127.0.0.1",
                  "--log-level", "warn", static_cast<char*>(nullptr));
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

}  // namespace

// The hand-over of links between two starts of the game: over the socket named after the
// data directory, in a private runtime directory, one link per connection, outside input
// refused.
#include "platform/link_handoff.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

namespace engine {
namespace {

namespace fs = std::filesystem;

class LinkHandoffTest : public ::testing::Test {
  protected:
    void SetUp() override {
        runtime_ = fs::temp_directory_path() /
                   ("kuzo-rt-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(runtime_);
        fs::permissions(runtime_, fs::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(runtime_); }

    // Collects what a listener delivers; waits (bounded) for the n-th link.
    struct Inbox {
        std::mutex mutex;
        std::condition_variable arrived;
        std::vector<std::string> links;
        void put(std::string link) {
            std::lock_guard lock(mutex);
            links.push_back(std::move(link));
            arrived.notify_all();
        }
        bool waitFor(size_t count) {
            std::unique_lock lock(mutex);
            return arrived.wait_for(lock, std::chrono::seconds(5),
                                    [&] { return links.size() >= count; });
        }
    };

    fs::path runtime_;
};

TEST_F(LinkHandoffTest, ALinkFromASecondStartReachesTheRunningGame) {
    fs::path socket = linkSocketPath("/home/p/.local/share/kuzo");
    EXPECT_EQ(socket.parent_path(), runtime_);
    EXPECT_NE(socket, linkSocketPath("/home/q/.local/share/kuzo"));  // another player's game
    EXPECT_FALSE(handOverLink(socket, "https://kuzo.example/?invite/room15"));  // none runs

    Inbox inbox;
    LinkListener listener(socket, [&](std::string link) { inbox.put(std::move(link)); });
    ASSERT_TRUE(listener.listening());
    // A second game for the same player does not take the socket over.
    LinkListener second(socket, [](std::string) { ADD_FAILURE() << "second listener"; });
    EXPECT_FALSE(second.listening());

    const std::string links[] = {
        "https://kuzo.example/?invite/room18446744073709551615"
        "9",
        "kuzo://kuzo.example/?invite/room425"};
    for (const std::string& link : links) EXPECT_TRUE(handOverLink(socket, link)) << link;
    ASSERT_TRUE(inbox.waitFor(2));
    EXPECT_EQ(inbox.links[0], links[0]);
    EXPECT_EQ(inbox.links[1], links[1]);
}

TEST_F(LinkHandoffTest, WhatIsNoLinkIsRefusedAtBothEnds) {
    for (std::string text : {std::string(), std::string("a b"), std::string("a\nb"),
                             std::string("caf\xC3\xA9"), std::string(5000, 'a')})
        EXPECT_FALSE(isLinkText(text)) << text.size();
    fs::path socket = linkSocketPath("/data");
    Inbox inbox;
    LinkListener listener(socket, [&](std::string link) { inbox.put(std::move(link)); });
    ASSERT_TRUE(listener.listening());
    EXPECT_FALSE(handOverLink(socket, "line\nbreak"));

    // A raw client sending junk, then an oversized text, then a good link.
    auto sendRaw = [&](const std::string& bytes) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socket.c_str());
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        ::close(fd);
    };
    sendRaw(std::string("\x01\x02 junk\n", 8));
    sendRaw(std::string(9000, 'x'));
    sendRaw("");
    ASSERT_TRUE(handOverLink(socket, "https://kuzo.example/?invite/room15"));
    ASSERT_TRUE(inbox.waitFor(1));
    EXPECT_EQ(inbox.links.size(), 1u);
    EXPECT_EQ(inbox.links[0], "https://kuzo.example/?invite/room15");
}

TEST_F(LinkHandoffTest, TheSocketOfAGameThatDiedIsTakenOver) {
    fs::path socket = linkSocketPath("/data");
    {
        // A bound socket file nobody listens on any more, as a crash leaves it.
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socket.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    ASSERT_TRUE(fs::exists(socket));
    Inbox inbox;
    {
        LinkListener listener(socket, [&](std::string link) { inbox.put(std::move(link)); });
        ASSERT_TRUE(listener.listening());
        ASSERT_TRUE(handOverLink(socket, "kuzo://x/?invite/room15"));
        ASSERT_TRUE(inbox.waitFor(1));
    }
    EXPECT_FALSE(fs::exists(socket));  // a game that quits cleans up
}

TEST_F(LinkHandoffTest, ARuntimeDirectoryOthersCanEnterIsNotUsed) {
    fs::permissions(runtime_, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
    fs::path socket = linkSocketPath("/data");
    EXPECT_NE(socket.parent_path(), runtime_);  // the private fallback instead
    if (!socket.empty()) {
        struct stat info {};
        ASSERT_EQ(::stat(socket.parent_path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 077, 0u);
    }
}

}  // namespace
}  // namespace engine

#include "services/rooms/config.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

std::string writeFile(const std::string& text) {
    auto path = std::filesystem::temp_directory_path() /
                ("kuzo-rooms-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                 "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".toml");
    std::ofstream(path) << text;
    return path.string();
}

TEST(RoomsConfig, FileThenEnvironmentOverride) {
    std::string path = writeFile(R"(
[server]
host = "0.0.0.0"
port = 9100
threads = 4
idle_timeout_seconds = 45.5
[limits]
max_frame_bytes = 65536
)");
    rooms::ServerConfig config;
    ASSERT_FALSE(rooms::loadConfigFile(path, config));
    EXPECT_EQ(config.host, "0.0.0.0");
    EXPECT_EQ(config.port, 9100);
    EXPECT_EQ(config.threads, 4);
    EXPECT_DOUBLE_EQ(config.idleTimeoutSeconds, 45.5);
    EXPECT_EQ(config.limits.maxFrameBytes, 65536u);

    std::map<std::string, std::string> env{{"KUZO_ROOMS_PORT", "0"}, {"KUZO_ROOMS_THREADS", "2"}};
    auto lookup = [&](const char* name) -> const char* {
        auto found = env.find(name);
        return found == env.end() ? nullptr : found->second.c_str();
    };
    ASSERT_FALSE(rooms::applyEnvironment(lookup, config));
    EXPECT_EQ(config.port, 0);
    EXPECT_EQ(config.threads, 2);
    EXPECT_EQ(config.host, "0.0.0.0");
    std::filesystem::remove(path);
}

TEST(RoomsConfig, MistakesAreReportedNotIgnored) {
    const char* files[] = {
        "[server]\nprot = 1\n",            // unknown key
        "[server]\nport = 70000\n",        // out of range
        "[server]\nthreads = \"many\"\n",  // not a number
        "[server\nport = 1\n",             // not TOML
    };
    for (const char* text : files) {
        rooms::ServerConfig config;
        std::string path = writeFile(text);
        EXPECT_TRUE(rooms::loadConfigFile(path, config).has_value()) << text;
        std::filesystem::remove(path);
    }
    rooms::ServerConfig config;
    EXPECT_TRUE(rooms::applyEnvironment(
        [](const char* name) -> const char* {
            return std::string(name) == "KUZO_ROOMS_PORT" ? "-1" : nullptr;
        },
        config));
    config = {};
    config.tlsCertFile = "cert.pem";
    EXPECT_TRUE(rooms::validateConfig(config).has_value());
    EXPECT_TRUE(rooms::loadConfigFile("/nonexistent/kuzo.toml", config).has_value());
}

}  // namespace

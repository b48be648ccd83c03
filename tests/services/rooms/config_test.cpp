/*
 * Checks how the room server's settings are put together and when they are refused. One load call
 * lays a TOML file, an environment lookup and command line flags over a config, each overriding
 * the one before, and returns nothing on success or a value that reports the mistake. The helpers
 * supply the file and the environment, and a test removes the file it wrote. A rule outside
 * loading is checked through validateConfig.
 */
#include "services/rooms/config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace {

// The test's name is part of the file name, so different tests don't overwrite each other's file,
// while a second call in one test replaces the first. The temporary stream closes at the end of
// its statement, so the text is on disk before the path is returned.
std::string writeFile(const std::string& text) {
    auto path = std::filesystem::temp_directory_path() /
                ("kuzo-rooms-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                 "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".toml");
    std::ofstream(path) << text;
    return path.string();
}

// The lookup keeps a reference to the map and returns pointers into its strings, so the map must
// outlive it. A missing name gives a null pointer, as getenv does.
common::Environment environmentOf(const std::map<std::string, std::string>& env) {
    return [&env](const char* name) -> const char* {
        auto found = env.find(name);
        return found == env.end() ? nullptr : found->second.c_str();
    };
}

TEST(RoomsConfig, FileThenEnvironmentThenFlags) {
    std::string path = writeFile(R"(
[server]
host = "0.0.0.0"
port = 9100
threads = 4
idle_timeout_seconds = 45.5
[limits]
max_frame_bytes = 65536
)");
    // Threads is set in three places, 4 in the file, 2 here and 3 as a flag, and must end as 3.
    // Port goes from 9100 to 0, which shows that a zero counts as a value and not as unset.
    std::map<std::string, std::string> env{{"KUZO_ROOMS_PORT", "0"}, {"KUZO_ROOMS_THREADS", "2"}};
    rooms::ServerConfig config;
    ASSERT_EQ(rooms::settings().load(config, {path, environmentOf(env), {{"--threads", "3"}}}),
              std::nullopt);
    EXPECT_EQ(config.host, "0.0.0.0");
    EXPECT_EQ(config.port, 0);
    EXPECT_EQ(config.threads, 3);
    EXPECT_DOUBLE_EQ(config.idleTimeoutSeconds, 45.5);
    EXPECT_EQ(config.limits.maxFrameBytes, 65536u);
    std::filesystem::remove(path);
}

TEST(RoomsConfig, MistakesAreReportedNotIgnored) {
    const char* files[] = {
        "[server]\nprot = 1\n",                // unknown key
        "[server]\nport = 70000\n",            // out of range
        "[server]\nthreads = \"many\"\n",      // not a number
        "[server]\nlog_level = \"chatty\"\n",  // not a level
        "[limits]\nmax_frame_bytes = 100\n",   // below what a frame needs
        "[server\nport = 1\n",                 // not TOML
    };
    for (const char* text : files) {
        // A new config for each text, so one failed load can't influence the next.
        rooms::ServerConfig config;
        std::string path = writeFile(text);
        EXPECT_TRUE(rooms::settings().load(config, {path, {}, {}}).has_value()) << text;
        std::filesystem::remove(path);
    }
    rooms::ServerConfig config;
    std::map<std::string, std::string> env{{"KUZO_ROOMS_PORT", "-1"}};
    EXPECT_TRUE(rooms::settings().load(config, {"", environmentOf(env), {}}).has_value());
    config = {};
    config.tlsCertFile = "cert.pem";
    EXPECT_TRUE(rooms::validateConfig(config).has_value());
}

TEST(RoomsConfig, TheExampleFileHoldsTheDefaults) {
    std::string path = writeFile(rooms::settings().example());
    rooms::ServerConfig config;
    // Moved off the defaults first, so that the example has to set them back. A key missing from
    // it would leave the 1 in place.
    config.port = 1;
    config.limits.maxPlayersPerRoom = 2;
    ASSERT_EQ(rooms::settings().load(config, {path, {}, {}}), std::nullopt);
    rooms::ServerConfig defaults;
    EXPECT_EQ(config.port, defaults.port);
    EXPECT_EQ(config.limits.maxPlayersPerRoom, defaults.limits.maxPlayersPerRoom);
    EXPECT_DOUBLE_EQ(config.framesPerSecond, defaults.framesPerSecond);
    std::filesystem::remove(path);
}

}  // namespace

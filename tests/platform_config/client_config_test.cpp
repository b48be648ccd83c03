/*
 * Checks how client settings are gathered from a TOML text, environment variables and command-line
 * flags, and which values are refused. Each case writes its text to a temporary file, hands the
 * path to load together with the other two sources, and inspects the filled ClientConfig. An empty
 * optional from load means success; a held value means the settings were refused.
 */
#include "platform/client_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace {

// Holds one temporary file per test. The process id in its name keeps test processes that run side
// by side from overwriting each other's file.
class ClientConfigTest : public ::testing::Test {
  protected:
    // Opening the stream truncates the file, so a second call in the same test replaces the
    // earlier text. The stream is a temporary, closed at the end of its statement, so the text is
    // on disk before the path is returned.
    std::string writeFile(const std::string& text) {
        path_ = (std::filesystem::temp_directory_path() /
                 ("kuzo-client-config-" + std::to_string(::getpid()) + ".toml"))
                    .string();
        std::ofstream(path_) << text;
        return path_;
    }
    // The path is still empty when a test wrote nothing, and then there is nothing to remove.
    ~ClientConfigTest() override {
        if (!path_.empty()) std::filesystem::remove(path_);
    }
    std::string path_;
};

TEST_F(ClientConfigTest, ClientTableOrTopLevelThenEnvironmentThenFlags) {
    // rooms_url is also set to "x" in both texts below, so finding the environment's address in
    // the config proves that the environment outranks the file.
    std::map<std::string, std::string> env{{"KUZO_ROOMS_URL", "wss://rooms.example:443"},
                                           {"KUZO_API_KEY", "env-key"}};
    // Answers like getenv: null for an unset name. The returned pointer belongs to the map, which
    // must stay unchanged while load reads it.
    auto environment = [&env](const char* name) -> const char* {
        auto found = env.find(name);
        return found == env.end() ? nullptr : found->second.c_str();
    };
    for (const char* text : {"[client]\nbackend_url = \"http://b.example\"\nrooms_url = \"x\"\n",
                             "backend_url = \"http://b.example\"\nrooms_url = \"x\"\n"}) {
        engine::ClientConfig config;
        ASSERT_EQ(engine::clientSettings().load(
                      config, {writeFile(text), environment, {{"--data-dir", "/tmp/p1"}}}),
                  std::nullopt)
            << text;
        EXPECT_EQ(config.backendBaseUrl, "http://b.example");
        EXPECT_EQ(config.roomsUrl, "wss://rooms.example:443");
        EXPECT_EQ(config.apiKey, "env-key");
        EXPECT_EQ(config.dataDir, "/tmp/p1");
        // No source names the dictionary address, so it must keep its built-in default.
        EXPECT_EQ(config.dictionaryUrl, engine::ClientConfig{}.dictionaryUrl);
    }
}

TEST_F(ClientConfigTest, MistakesAreRefusedAndTheExampleHoldsTheDefaults) {
    // The first text gives a number where a string is expected; the second misspells the key,
    // which must be reported and not ignored.
    for (const char* text : {"[client]\nrooms_url = 8470\n", "[client]\nroom_url = \"x\"\n"}) {
        engine::ClientConfig config;
        EXPECT_TRUE(engine::clientSettings().load(config, {writeFile(text), {}, {}}).has_value())
            << text;
    }
    std::string example = engine::clientSettings().example();
    EXPECT_NE(example.find("[client]"), std::string::npos);
    EXPECT_NE(example.find("# api_key = \"\""), std::string::npos);
    engine::ClientConfig config;
    // Moved off its default first, so the equality below shows that loading the example put the
    // default back.
    config.roomsUrl = "changed";
    ASSERT_EQ(engine::clientSettings().load(config, {writeFile(example), {}, {}}), std::nullopt);
    EXPECT_EQ(config.roomsUrl, engine::ClientConfig{}.roomsUrl);
    EXPECT_EQ(config.linkMarker, engine::ClientConfig{}.linkMarker);
}

TEST_F(ClientConfigTest, TheWindowOpensWhereAndAsLargeAsItIsToldAndNowhereImpossible) {
    engine::ClientConfig config;
    ASSERT_EQ(engine::clientSettings().load(config, {writeFile(""),
                                                     {},
                                                     {{"--window-title", "Kuzo 2"},
                                                      {"--window-x", "960"},
                                                      {"--window-y", "40"},
                                                      {"--window-width", "960"},
                                                      {"--window-height", "540"}}}),
              std::nullopt);
    EXPECT_EQ(config.windowTitle, "Kuzo 2");
    EXPECT_EQ(config.windowX, 960);
    EXPECT_EQ(config.windowY, 40);
    EXPECT_EQ(config.windowWidth, 960);
    EXPECT_EQ(config.windowHeight, 540);
    EXPECT_EQ(engine::ClientConfig{}.windowX, -1) << "centred unless told";
    // -1 is the lowest position because it stands for centred, so -2 is refused. A width of 100 is
    // too small, and "top" is no number.
    for (const char* text : {"window_x = -2\n", "window_width = 100\n", "window_y = \"top\"\n"}) {
        engine::ClientConfig refused;
        EXPECT_TRUE(engine::clientSettings().load(refused, {writeFile(text), {}, {}}).has_value())
            << text;
    }
}

}  // namespace

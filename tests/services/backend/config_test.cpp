/*
 * Checks how the backend's settings are put together: values from a TOML file, an environment and
 * command-line flags are loaded over the defaults in a Config, which is then validated as a whole.
 * Loading and validation both return an empty optional on success and a value when they refuse.
 * The fixture supplies a temporary file and a map in place of the process environment, so
 * variables set on the machine do not affect the results.
 */
#include "services/backend/config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "common/cpu_cores.h"

namespace {

class BackendConfig : public ::testing::Test {
  protected:
    // The process id keeps test processes running at the same time apart. A second call in one
    // test overwrites the same file, and the temporary stream is closed before the path is
    // returned, so the reader sees the whole text.
    std::string writeFile(const std::string& text) {
        path_ = (std::filesystem::temp_directory_path() /
                 ("kuzo-backend-config-" + std::to_string(::getpid()) + ".toml"))
                    .string();
        std::ofstream(path_) << text;
        return path_;
    }
    // The lookup reads env_ when it is called and returns a pointer into the map, so the fixture
    // must outlive it and the entry must stay unchanged while the pointer is in use.
    common::Environment environment() const {
        return [this](const char* name) -> const char* {
            auto found = env_.find(name);
            return found == env_.end() ? nullptr : found->second.c_str();
        };
    }
    ~BackendConfig() override {
        if (!path_.empty()) std::filesystem::remove(path_);
    }
    std::map<std::string, std::string> env_;
    std::string path_;
};

TEST_F(BackendConfig, FileThenEnvironmentThenFlags) {
    std::string path = writeFile(
        "host = \"0.0.0.0\"\nport = 9000\ndb = \"file.sqlite\"\napi_key = \"file-key\"\n"
        "threads = 8\nrank_list_size = 50\n");
    // Each setting stops at a different layer: host comes from the file alone, port goes from 9000
    // to 9001 through the environment, and db is set in all three, where the flag wins.
    env_ = {{"KUZO_PORT", "9001"}, {"KUZO_API_KEY", "env-key"}, {"KUZO_DB", "env.sqlite"}};
    backend::Config config;
    ASSERT_EQ(backend::settings().load(config, {path, environment(), {{"--db", "flag.sqlite"}}}),
              std::nullopt);
    EXPECT_EQ(config.host, "0.0.0.0");
    EXPECT_EQ(config.port, 9001);
    EXPECT_EQ(config.apiKey, "env-key");
    EXPECT_EQ(config.dbPath, "flag.sqlite");
    EXPECT_EQ(config.threads, 8u);
    EXPECT_EQ(config.rankListSize, 50u);
    EXPECT_EQ(backend::validateConfig(config), std::nullopt);
}

TEST_F(BackendConfig, RefusedSettingsAndTheKeyStaysHidden) {
    // One fault each: a port above 65535, a string where a number belongs, a negative count, an
    // unknown log level and an unknown key.
    for (const char* text : {"port = 70000\n", "port = \"80\"\n", "threads = -1\n",
                             "log_level = \"chatty\"\n", "wordnet = \"/x\"\n"}) {
        backend::Config config;
        EXPECT_TRUE(backend::settings().load(config, {writeFile(text), {}, {}}).has_value())
            << text;
    }
    backend::Config config;
    EXPECT_TRUE(backend::validateConfig(config).has_value()) << "no api key";
    // With a key set, the certificate without its private key is the only thing left to refuse.
    config.apiKey = "k";
    config.tlsCertFile = "cert.pem";
    EXPECT_TRUE(backend::validateConfig(config).has_value()) << "certificate without key";

    std::string example = backend::settings().example();
    EXPECT_NE(example.find("# api_key = \"\""), std::string::npos) << example;
    for (const auto& row : backend::settings().table().rows()) {
        // Command-line arguments can show up in process listings, so the key must have no flag.
        if (row.names.key == "api_key") EXPECT_TRUE(row.names.flag.empty()) << "no key on argv";
    }
}

TEST_F(BackendConfig, ThreadsFollowTheCoresAndConnectionsUnlessSet) {
    backend::Config config;
    config.dbConnections = 1;
    // The larger of cores and connections decides; an explicit thread count overrides both, even
    // when it is lower.
    EXPECT_EQ(backend::servingThreads(config), common::usableCores());
    config.dbConnections = 300;  // more than any test machine's cores
    EXPECT_EQ(backend::servingThreads(config), 300u);
    config.threads = 3;
    EXPECT_EQ(backend::servingThreads(config), 3u);
}

TEST_F(BackendConfig, TheExampleFileHoldsTheDefaults) {
    backend::Config config;
    // Moved away from the defaults first, so that the comparison below shows the example file
    // really sets these values.
    config.port = 1;
    config.wordnetDir.clear();
    ASSERT_EQ(backend::settings().load(config, {writeFile(backend::settings().example()), {}, {}}),
              std::nullopt);
    backend::Config defaults;
    EXPECT_EQ(config.port, defaults.port);
    EXPECT_EQ(config.wordnetDir, defaults.wordnetDir);
    EXPECT_EQ(config.apiKey, "");
}

}  // namespace

/*
 * Exercises common::Settings, which ties the fields of a config struct to keys in a TOML file,
 * environment variables and flags. load() applies the sources in that order and returns nothing on
 * success or a message on refusal; example() writes a file that load() can read back. The fixture
 * supplies temporary files and a made-up environment: a test fills env_, writes its file and then
 * calls load(). The last tests cover reading a section from the top level and groups whose entry
 * names are not known beforehand.
 */
#include "common/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

// Nested in Config so that one setting needs an accessor function, since a plain member pointer of
// Config cannot reach bytes.
struct Inner {
    std::size_t bytes = 1024;
};

// The initial values are the program's defaults: they remain where no source sets a field, and
// example() prints them.
struct Config {
    std::string host = "127.0.0.1";
    unsigned short port = 8080;
    double seconds = 2.5;
    bool verbose = false;
    std::string level = "info";
    std::string key;  // secret
    Inner inner;
};

const common::Settings<Config>& table() {
    static const common::Settings<Config> settings = [] {
        common::Settings<Config> s("demo", "a program with settings");
        s.text({.key = "host", .env = "DEMO_HOST", .flag = "--host", .help = "address"},
               &Config::host);
        // The limits are those of unsigned short. Stored without a range check, 70000 would wrap
        // to 4464.
        s.integer({.key = "port", .env = "DEMO_PORT", .flag = "--port", .help = "port"},
                  &Config::port, 0, 65535);
        s.number({.key = "seconds", .env = "DEMO_SECONDS", .help = "a time"}, &Config::seconds, 0,
                 60);
        s.boolean({.key = "verbose", .env = "DEMO_VERBOSE", .flag = "--verbose", .help = "talk"},
                  &Config::verbose);
        // The section puts this key under [log] in the file, and refusals name it as "[log]
        // level". The environment variable's name is unaffected.
        s.choice({.key = "level", .env = "DEMO_LEVEL", .help = "log level", .section = "log"},
                 &Config::level, {"info", "warn"});
        s.text({.key = "key", .env = "DEMO_KEY", .help = "the shared key", .secret = true},
               &Config::key);
        // The accessor returns a reference, so a loaded value lands in the config itself and not
        // in a copy.
        s.integer(
            {.key = "bytes", .env = "DEMO_BYTES", .help = "a size", .section = "limits"},
            [](Config & c) -> auto& { return c.inner.bytes; }, 16, 4096);
        return s;
    }();
    return settings;
}

// GoogleTest makes a new fixture object for each test, so env_ and files_ start empty every time.
class SettingsTest : public ::testing::Test {
  protected:
    // The process id and the test's name keep tests that run at the same time apart. A second call
    // within one test overwrites the same file, so a text must be loaded before the next one is
    // written.
    std::string writeFile(const std::string& text) {
        std::string path =
            (std::filesystem::temp_directory_path() /
             ("kuzo-settings-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".toml"))
                .string();
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the path is returned.
        std::ofstream(path) << text;
        files_.push_back(path);
        return path;
    }
    // The function reads env_ through this, so it sees later changes to the map and must not
    // outlive the fixture. An unset variable gives a null pointer.
    common::Environment environment() const {
        return [this](const char* name) -> const char* {
            auto found = env_.find(name);
            return found == env_.end() ? nullptr : found->second.c_str();
        };
    }
    ~SettingsTest() override {
        // A path can be listed more than once; removing a file that is already gone is no error.
        for (const auto& path : files_) std::filesystem::remove(path);
    }
    std::map<std::string, std::string> env_;
    std::vector<std::string> files_;
};

TEST_F(SettingsTest, LaterSourcesOverrideEarlierOnes) {
    std::string path = writeFile(R"(
host = "0.0.0.0"
port = 9000
seconds = 3
verbose = true
key = "from-file"
[log]
level = "warn"
[limits]
bytes = 2048
)");
    // The port goes from 9000 in the file to 9001 here and 9002 by flag. Variables that are not
    // set, such as DEMO_HOST, leave the file's value alone.
    env_ = {{"DEMO_PORT", "9001"}, {"DEMO_SECONDS", "4.5"}, {"DEMO_KEY", "from-env"}};
    Config config;
    ASSERT_EQ(table().load(config, {path, environment(), {{"--port", "9002"}}}), std::nullopt);
    EXPECT_EQ(config.host, "0.0.0.0");  // file only
    EXPECT_EQ(config.port, 9002);       // file < environment < flag
    EXPECT_DOUBLE_EQ(config.seconds, 4.5);
    EXPECT_TRUE(config.verbose);
    EXPECT_EQ(config.level, "warn");
    EXPECT_EQ(config.key, "from-env");
    EXPECT_EQ(config.inner.bytes, 2048u);

    // With no file, environment or flags, load() succeeds and changes nothing.
    Config untouched;
    ASSERT_EQ(table().load(untouched, {}), std::nullopt);
    EXPECT_EQ(untouched.port, 8080);
}

TEST_F(SettingsTest, RefusalsNameTheSourceAndTheProblem) {
    // A row puts its fault into one source and leaves the other two empty, so the message can only
    // come from that one.
    struct Case {
        std::string file;
        std::map<std::string, std::string> env;
        std::vector<std::pair<std::string, std::string>> flags;
        std::string expected;  // a piece of the message
    };
    // A file value must have the right TOML type, so the quoted "9000" is refused, while text from
    // the environment or a flag is converted. The conversion must use the whole text and keep the
    // sign: "80x" is not read as 80, and "-1" is out of range and does not wrap to 65535.
    const std::vector<Case> cases = {
        {"prot = 1\n", {}, {}, "unknown setting prot"},
        {"port = 70000\n", {}, {}, "port is out of range (0 to 65535)"},
        {"port = \"9000\"\n", {}, {}, "port must be a whole number"},
        {"[log]\nlevel = \"loud\"\n", {}, {}, "[log] level must be one of info, warn"},
        {"[limits]\nbytes = 8\n", {}, {}, "[limits] bytes is out of range (16 to 4096)"},
        {"[elsewhere]\nport = 1\n", {}, {}, "unknown setting elsewhere"},
        {"host = [1, 2]\n", {}, {}, "host has no usable type"},
        {"[limits\n", {}, {}, "config file"},
        {"", {{"DEMO_PORT", "-1"}}, {}, "environment DEMO_PORT: \"-1\" is out of range"},
        {"", {{"DEMO_SECONDS", "soon"}}, {}, "environment DEMO_SECONDS: \"soon\" must be a number"},
        {"", {{"DEMO_VERBOSE", "yes please"}}, {}, "must be true or false"},
        {"", {}, {{"--port", "80x"}}, "--port: \"80x\" must be a whole number"},
        {"", {}, {{"--nope", "1"}}, "unknown setting flag --nope"},
    };
    for (const Case& c : cases) {
        env_ = c.env;
        // Rows without file text pass an empty path, so no file is read for them.
        std::string path = c.file.empty() ? "" : writeFile(c.file);
        Config config;
        auto error = table().load(config, {path, environment(), c.flags});
        ASSERT_TRUE(error.has_value()) << c.file << c.expected;
        EXPECT_NE(error->find(c.expected), std::string::npos) << *error;
    }
    Config config;
    // A file that was asked for but is missing is a refusal, not the same as having no file.
    auto missing = table().load(config, {"/nonexistent/demo.toml", {}, {}});
    ASSERT_TRUE(missing.has_value());
    EXPECT_NE(missing->find("/nonexistent/demo.toml"), std::string::npos);
}

TEST_F(SettingsTest, SecretsAreNeverPrinted) {
    env_ = {{"DEMO_KEY", "hunter2"}};
    Config config;
    // The secret sits in both the environment and the config, so either way of leaking it would
    // show.
    config.key = "hunter2";
    std::string example = table().example();
    EXPECT_EQ(example.find("hunter2"), std::string::npos);
    EXPECT_NE(example.find("# key = \"\""), std::string::npos) << example;
    // The first table() is the function above, the second the method that gives the rows.
    // describe() receives the filled config here, so it has the secret at hand and must hold it
    // back.
    for (const auto& row : table().table().rows()) {
        EXPECT_EQ(table().table().describe(row, &config).find("hunter2"), std::string::npos);
    }
    // A refused secret is named, its value is not.
    common::Settings<Config> strict("strict", "a secret with bounds");
    // A choice can refuse a text, which a plain text setting has no cause to do with "hunter2".
    // Other refusals quote the value they reject, so this one tests the exception.
    strict.choice({.key = "key", .env = "DEMO_KEY", .help = "key", .secret = true}, &Config::key,
                  {"a", "b"});
    auto error = strict.load(config, {"", environment(), {}});
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->find("hunter2"), std::string::npos) << *error;
}

TEST_F(SettingsTest, TheExampleLoadsBackToTheDefaults) {
    std::string example = table().example();
    EXPECT_NE(example.find(
                  "# whole number, 0 to 65535; environment DEMO_PORT; flag --port\nport = 8080\n"),
              std::string::npos)
        << example;
    EXPECT_NE(example.find("[limits]\n"), std::string::npos);
    EXPECT_NE(example.find("host = \"127.0.0.1\"\n"), std::string::npos);
    Config config;
    // Port and bytes start away from their defaults, so the checks below pass only if the example
    // really sets them again.
    config.port = 1;
    config.inner.bytes = 16;
    ASSERT_EQ(table().load(config, {writeFile(example), {}, {}}), std::nullopt) << example;
    EXPECT_EQ(config.port, 8080);
    EXPECT_EQ(config.inner.bytes, 1024u);
    EXPECT_DOUBLE_EQ(config.seconds, 2.5);
    EXPECT_EQ(config.level, "info");
}

TEST_F(SettingsTest, TopLevelCanStandForTheSection) {
    // The host has an empty .env, so only the file is left as its source.
    common::Settings<Config> client("client", "reads [client] or the top level");
    client.text({.key = "host", .env = "", .help = "address", .section = "client"}, &Config::host);
    client.readTopLevelAs("client");
    // The same key is accepted bare or under its section header, and both forms must give the same
    // result.
    for (const char* text : {"host = \"a.example\"\n", "[client]\nhost = \"a.example\"\n"}) {
        Config config;
        ASSERT_EQ(client.load(config, {writeFile(text), {}, {}}), std::nullopt) << text;
        EXPECT_EQ(config.host, "a.example");
    }
}

struct Provider {
    std::string name, issuer, clientId;
};
struct Trusting {
    std::vector<Provider> providers;
};

TEST_F(SettingsTest, GroupsOfNamedEntriesComeFromTheFileAndTheEnvironment) {
    common::Settings<Trusting> table("trusting", "a group of providers");
    // For a group, .env is a prefix: after it come the entry's name and then one of the listed
    // fields. DEMO_PROVIDER_ALPHA_CLIENT_ID thus sets client_id of alpha, although the field's
    // name itself contains an underscore.
    table.group({.key = "providers", .env = "DEMO_PROVIDER_", .help = "trusted providers"},
                {"issuer", "client_id"},
                [](Trusting& c, const std::string& entry, const std::string& field,
                   const std::string& value) -> std::optional<std::string> {
                    // The setter can refuse a value by returning a message; an empty optional
                    // accepts it.
                    if (value.empty()) return "must not be empty";
                    // The setter gets one field at a time, so it looks for the entry by name
                    // first. Without that, the issuer from the file and the client id from the
                    // environment would end up in two providers. The reference is used only within
                    // this call, because a later emplace_back can move the elements.
                    auto found = std::find_if(c.providers.begin(), c.providers.end(),
                                              [&](const Provider& p) { return p.name == entry; });
                    Provider& p = found != c.providers.end()
                                      ? *found
                                      : c.providers.emplace_back(Provider{entry, "", ""});
                    (field == "issuer" ? p.issuer : p.clientId) = value;
                    return std::nullopt;
                });
    std::string path =
        writeFile("[providers.alpha]\nissuer = \"https://a.example\"\nclient_id = \"file-id\"\n");
    // ALPHA replaces only the client id and keeps the issuer from the file. BETA exists in the
    // environment alone and is added second. NOFIELD ends in none of the listed fields, so it adds
    // no entry and is no error.
    env_ = {{"DEMO_PROVIDER_ALPHA_CLIENT_ID", "env-id"},
            {"DEMO_PROVIDER_BETA_ISSUER", "https://b.example"},
            {"DEMO_PROVIDER_NOFIELD", "ignored"}};
    common::SettingSources sources{path, environment(), {}};
    // Entry names are free, so they cannot be looked up one by one; the group needs the list of
    // all variable names to find those with its prefix.
    sources.environmentNames = [this] {
        std::vector<std::string> names;
        for (const auto& [name, value] : env_) names.push_back(name);
        return names;
    };
    Trusting config;
    ASSERT_EQ(table.load(config, sources), std::nullopt);
    ASSERT_EQ(config.providers.size(), 2u);
    EXPECT_EQ(config.providers[0].issuer, "https://a.example");
    EXPECT_EQ(config.providers[0].clientId, "env-id");
    EXPECT_EQ(config.providers[1].name, "beta");

    // Four faults: a field that is not listed, an entry that is no table, a value that is no text,
    // and an empty value, which the setter above refuses. The message must name the entry each
    // time.
    for (const char* text :
         {"[providers.alpha]\nsecret = \"x\"\n", "[providers]\nalpha = 1\n",
          "[providers.alpha]\nissuer = 3\n", "[providers.alpha]\nissuer = \"\"\n"}) {
        Trusting refused;
        auto error = table.load(refused, {writeFile(text), {}, {}});
        ASSERT_TRUE(error.has_value()) << text;
        EXPECT_NE(error->find("providers.alpha"), std::string::npos) << *error;
    }
    EXPECT_NE(table.example().find("# [providers.NAME]\n# issuer = \"\"\n"), std::string::npos)
        << table.example();
}

}  // namespace

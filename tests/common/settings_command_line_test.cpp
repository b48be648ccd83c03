/*
 * Runs common::parseCommandLine on a table of two settings with a made-up environment, and checks
 * the returned status, the filled config and the printed text. An empty status means that the
 * program goes on; otherwise it holds an exit code. Each test goes through start(), which gathers
 * all of this in one ProgramStart.
 */
#include "common/settings_command_line.h"

#include <gtest/gtest.h>

#include <map>

namespace {

struct Config {
    int port = 80;
    std::string key;
};

const common::Settings<Config>& table() {
    // The lambda runs once, on the first call, and later calls share the finished table.
    static const common::Settings<Config> settings = [] {
        common::Settings<Config> s("demo", "a program");
        s.integer({.key = "port", .env = "DEMO_PORT", .flag = "--port", .help = "port"},
                  &Config::port, 1, 1000);
        // Without a .flag the setting can be given in a file or the environment but not on the
        // command line.
        s.text({.key = "key", .env = "DEMO_KEY", .help = "a key", .secret = true}, &Config::key);
        return s;
    }();
    return settings;
}

struct ProgramStart {
    std::optional<int> status;
    Config config;
    bool fast = false;
    std::string out;
    std::string err;
};

// Runs the program's start as main does, with its own environment, and keeps what it printed.
ProgramStart start(std::vector<const char*> args, std::map<std::string, std::string> env = {}) {
    // The parser expects the program's name in the first place, as in main's argv.
    args.insert(args.begin(), "demo");
    ProgramStart result;
    CLI::App app{"demo"};
    app.add_flag("--fast", result.fast, "a program option beside the settings");
    // Answers like getenv: a null pointer for an unset variable, else a pointer into env, valid
    // while env is unchanged.
    auto environment = [&env](const char* name) -> const char* {
        auto found = env.find(name);
        return found == env.end() ? nullptr : found->second.c_str();
    };
    auto names = [&env] {
        std::vector<std::string> list;
        for (const auto& [name, value] : env) list.push_back(name);
        return list;
    };
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Both output streams are captured at this point. GoogleTest allows one capture per stream at
    // a time, so each must be fetched before this function returns.
    result.status = common::parseCommandLine(app, table(), static_cast<int>(args.size()),
                                             args.data(), result.config, environment, names);
    result.out = ::testing::internal::GetCapturedStdout();
    result.err = ::testing::internal::GetCapturedStderr();
    return result;
}

TEST(SettingsCommandLine, FlagsBeatTheEnvironmentAndProgramOptionsStayTheProgramsOwn) {
    ProgramStart plain = start({"--fast"}, {{"DEMO_PORT", "90"}, {"DEMO_KEY", "k"}});
    EXPECT_EQ(plain.status, std::nullopt) << plain.err;
    EXPECT_EQ(plain.config.port, 90);
    EXPECT_EQ(plain.config.key, "k");
    EXPECT_TRUE(plain.fast);
    EXPECT_EQ(start({"--port", "91"}, {{"DEMO_PORT", "90"}}).config.port, 91);
}

TEST(SettingsCommandLine, HelpAndExampleStopWithZeroAndRefusalsWithTwo) {
    ProgramStart help = start({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--port INT"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("DEMO_KEY"), std::string::npos) << "file-only settings are listed";

    // The secret is set in the environment here, so the example would show it if it printed loaded
    // values.
    ProgramStart example = start({"--print-example-config"}, {{"DEMO_KEY", "hunter2"}});
    EXPECT_EQ(example.status, 0);
    EXPECT_NE(example.out.find("port = 80"), std::string::npos) << example.out;
    EXPECT_EQ(example.out.find("hunter2"), std::string::npos);

    ProgramStart refused = start({"--port", "5000"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("--port: \"5000\" is out of range (1 to 1000)"), std::string::npos)
        << refused.err;
    // value_or(0) turns "go on" into 0, so this check fails both when the flag is accepted and
    // when the program stops with success.
    EXPECT_NE(start({"--key", "k"}).status.value_or(0), 0) << "a secret is no flag";
}

}  // namespace

// Puts a settings table on a program's command line, beside the program's own options:
// --config FILE, --print-example-config, and one option per setting that has a flag.
// --help lists every setting with its default, its bounds and its environment variable.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "common/settings.h"

namespace common {

class SettingsCommandLine {
  public:
    // `defaults` is a default-made config, shown in --help; it must outlive the parse.
    SettingsCommandLine(CLI::App& app, const SettingsTable& table, const void* defaults);

    // After the parse: --print-example-config was given.
    bool exampleRequested() const { return printExample_; }
    // After the parse: the file and the flags given, with `environment` as the third source.
    SettingSources sources(Environment environment, EnvironmentNames names) const;

  private:
    std::string configFile_;
    bool printExample_ = false;
    // CLI11 keeps the address of each value: a deque does not move them as it grows.
    std::deque<std::pair<std::string, std::optional<std::string>>> flags_;
};

// The process environment, as the loader reads it.
inline const char* processEnvironment(const char* name) {
    return std::getenv(name);
}

// The names of the process environment's variables.
std::vector<std::string> processEnvironmentNames();

// The start of a program: parses the command line with `app` (which may carry the program's
// own options) and loads `config`. Returns the exit status when the program should stop:
// 0 after --help or --print-example-config (printed on stdout), 2 after a refused setting
// (its message on stderr), CLI11's status for a malformed command line. nullopt: go on.
template <class Config>
std::optional<int> parseCommandLine(CLI::App& app, const Settings<Config>& settings, int argc,
                                    const char* const* argv, Config& config,
                                    const Environment& environment = processEnvironment,
                                    const EnvironmentNames& names = processEnvironmentNames) {
    const Config defaults{};
    SettingsCommandLine commandLine(app, settings.table(), &defaults);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error);
    }
    if (commandLine.exampleRequested()) {
        std::fputs(settings.example().c_str(), stdout);
        return 0;
    }
    if (auto error = settings.load(config, commandLine.sources(environment, names))) {
        std::fprintf(stderr, "%s\n", error->c_str());
        return 2;
    }
    return std::nullopt;
}

}  // namespace common

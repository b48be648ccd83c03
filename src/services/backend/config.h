// Settings of kuzo-backend: built-in defaults, then the TOML config file, then KUZO_*
// environment variables, then command-line flags, each overriding the one before.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace backend {

struct Config {
    std::string host = "127.0.0.1";
    unsigned short port = 8080;
    std::string dbPath = "kuzo-backend.sqlite";
    // The shared credential every request carries in its "api-key" header. No default:
    // the server refuses to start without one. Never logged.
    std::string apiKey;
    std::string wordnetDir = "/usr/share/wordnet";  // empty: dictionary disabled
    std::string tlsCertFile;                        // both set: HTTPS instead of HTTP
    std::string tlsKeyFile;
    unsigned threads = 4;
    unsigned rankListSize = 100;  // rows of the rank list
    std::string logLevel = "info";
};

// What loading the settings produced: a config, or a message for the operator (and an
// exit code: 0 after --help).
struct ConfigResult {
    std::optional<Config> config;
    std::string message;
    int exitCode = 0;
};

ConfigResult loadConfig(int argc, const char* const* argv);

// Applies the TOML text of a config file; returns an error message, empty on success.
std::string applyToml(Config& config, const std::string& tomlText);

// Applies KUZO_* environment variables; returns an error message, empty on success.
std::string applyEnvironment(Config& config);

}  // namespace backend

// Settings of kuzo-rooms. Defaults, then the TOML file, then KUZO_ROOMS_* environment
// variables, then command-line flags (applied by the program), each overriding the last.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "services/rooms/protocol.h"

namespace rooms {

struct ServerConfig {
    std::string host = "127.0.0.1";
    int port = 8470;  // 0 picks a free port
    int threads = 2;
    int maxConnections = 20000;
    double handshakeTimeoutSeconds = 10;
    // A connection that sends nothing (no frame, no ping) for this long is closed.
    double idleTimeoutSeconds = 120;
    double framesPerSecond = 50;  // sustained rate allowed per connection
    double frameBurst = 100;      // frames allowed at once above the rate
    int maxBadFrames = 10;        // error answers per minute before the client is dropped
    int maxQueuedFrames = 1024;   // a client that does not read this backlog is dropped
    double statsIntervalSeconds = 60;
    double drainSeconds = 5;  // how long a shutdown waits for clean closes
    std::string tlsCertFile;  // both set: the port speaks TLS (wss://, https://)
    std::string tlsKeyFile;
    std::string logLevel = "info";
    Limits limits;
};

// Reads the TOML file into `config`; returns an error text, or nullopt on success.
// Unknown keys are errors so that a typo does not silently keep a default.
std::optional<std::string> loadConfigFile(const std::string& path, ServerConfig& config);

// getenv is passed in so that tests can hand in their own environment.
using Environment = std::function<const char*(const char*)>;
std::optional<std::string> applyEnvironment(const Environment& environment, ServerConfig& config);

// Values that make no sense (no threads, negative times) as an error text.
std::optional<std::string> validateConfig(const ServerConfig& config);

}  // namespace rooms

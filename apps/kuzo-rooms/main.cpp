// kuzo-rooms: the realtime room service. Settings: defaults < --config FILE < KUZO_ROOMS_*
// environment < flags. Prints "listening on HOST:PORT" once it accepts connections.
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "services/rooms/server.h"

int main(int argc, char** argv) {
    CLI::App app{"kuzo-rooms: rooms, matchmaking and remote calls over WebSocket"};
    std::string configPath;
    std::optional<std::string> host;
    std::optional<int> port;
    std::optional<int> threads;
    std::optional<std::string> logLevel;
    app.add_option("--config", configPath, "TOML settings file");
    app.add_option("--host", host, "address to listen on");
    app.add_option("--port", port, "port to listen on (0: a free one)")
        ->check(CLI::Range(0, 65535));
    app.add_option("--threads", threads, "network threads")->check(CLI::Range(1, 256));
    app.add_option("--log-level", logLevel, "debug, info, warn or error");
    CLI11_PARSE(app, argc, argv);

    rooms::ServerConfig config;
    if (!configPath.empty()) {
        if (auto error = rooms::loadConfigFile(configPath, config)) {
            std::cerr << *error << '\n';
            return 2;
        }
    }
    if (auto error =
            rooms::applyEnvironment([](const char* name) { return std::getenv(name); }, config)) {
        std::cerr << *error << '\n';
        return 2;
    }
    if (host) config.host = *host;
    if (port) config.port = *port;
    if (threads) config.threads = *threads;
    if (logLevel) config.logLevel = *logLevel;
    if (auto error = rooms::validateConfig(config)) {
        std::cerr << *error << '\n';
        return 2;
    }
    spdlog::set_default_logger(spdlog::stderr_logger_mt("kuzo-rooms"));
    spdlog::set_level(spdlog::level::from_str(config.logLevel));

    try {
        rooms::Server server(config);
        server.start();
        std::printf("listening on %s:%u\n", server.host().c_str(), unsigned(server.port()));
        std::fflush(stdout);
        spdlog::info("listening on {}:{} with {} threads", server.host(), server.port(),
                     config.threads);
        server.run(true);
    } catch (const std::exception& error) {
        spdlog::error("{}", error.what());
        return 1;
    }
    return 0;
}

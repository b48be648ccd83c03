// kuzo-rooms: the realtime room service. Settings (services/rooms/config.cpp): defaults <
// --config FILE < KUZO_ROOMS_* environment < flags; --help lists them. Prints "listening on
// HOST:PORT" once it accepts connections.
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <iostream>

#include "common/open_files.h"
#include "common/settings_command_line.h"
#include "services/rooms/server.h"

int main(int argc, char** argv) {
    CLI::App app{"kuzo-rooms: rooms, matchmaking and remote calls over WebSocket"};
    rooms::ServerConfig config;
    if (auto status = common::parseCommandLine(app, rooms::settings(), argc, argv, config)) {
        return *status;
    }
    if (auto error = rooms::validateConfig(config)) {
        std::cerr << *error << '\n';
        return 2;
    }
    spdlog::set_default_logger(spdlog::stderr_logger_mt("kuzo-rooms"));
    spdlog::set_level(spdlog::level::from_str(config.logLevel));
    // One descriptor per client: take all the system grants instead of the small default.
    if (!common::raiseOpenFileLimit()) spdlog::warn("cannot raise the open-files limit");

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

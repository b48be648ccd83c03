// Settings of kuzo-rooms. Each field's initial value is its default; the table in
// config.cpp declares its file key ([server] or [limits]), its KUZO_ROOMS_* variable, its flag
// and its bounds. Defaults < TOML file < environment < command line.
#pragma once

#include <optional>
#include <string>

#include "common/settings.h"
#include "services/rooms/protocol.h"

namespace rooms {

struct ServerConfig {
    std::string host = "127.0.0.1";
    int port = 8470;  // 0 picks a free port
    int threads = 2;
    int maxConnections = 20000;
    // Connections that have not finished their upgrade hold a descriptor and give nothing;
    // past this many the oldest of them is closed.
    int maxIdleConnections = 1000;
    double handshakeTimeoutSeconds = 10;
    // A connection that sends nothing (no frame, no ping) for this long is closed.
    double idleTimeoutSeconds = 120;
    double framesPerSecond = 50;  // sustained rate allowed per connection
    double frameBurst = 100;      // frames allowed at once above the rate
    int maxBadFrames = 10;        // error answers per minute before the client is dropped
    int maxQueuedFrames = 1024;   // a client that does not read this backlog is dropped
    double statsIntervalSeconds = 60;
    double drainSeconds = 5;  // how long a shutdown waits for clean closes
    // A member whose connection drops without a close keeps its place this long.
    double reconnectGraceSeconds = 30;
    // A member silent this long is pinged (0: never), and one still silent the pong
    // deadline after that is taken for lost: its place goes into the grace period.
    double pingAfterSilenceSeconds = 5;
    double pongDeadlineSeconds = 5;
    // The latest frames of each room, kept for members who come back; one who missed more
    // cannot resume.
    int resumeLogFrames = 64;
    std::string tlsCertFile;  // both set: the port speaks TLS (wss://, https://)
    std::string tlsKeyFile;
    // Set: this node shares one lobby with the other nodes of this Redis.
    std::string redisUrl;
    std::string logLevel = "info";
    Limits limits;
};

// Every setting of kuzo-rooms, declared once.
const common::Settings<ServerConfig>& settings();

// What no single setting's bounds can say (settings that go together) as an error text.
std::optional<std::string> validateConfig(const ServerConfig& config);

}  // namespace rooms

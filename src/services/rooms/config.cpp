/*
 * Declares how ServerConfig is filled from outside and checks what one entry alone cannot.
 * settings() hands out a single table, built by declareSettings() on first use. Its entries refer
 * to members of ServerConfig, not to a particular object, so the table itself holds no configured
 * values. validateConfig() works on a filled ServerConfig, so it belongs after loading; it changes
 * nothing and answers with an error text or nullopt.
 */
#include "services/rooms/config.h"

#include "services/rooms/redis_link.h"

namespace rooms {

namespace {

// Fits a 32-bit int, whose largest value is 2,147,483,647, so the int fields bounded by it can
// hold whatever the bound lets through.
constexpr long long kMaxCount = 1'000'000'000;
constexpr double kMaxSeconds = 86'400;  // a day; anything longer is a typo
// Must keep containing the default of ServerConfig::logLevel, "info". As a namespace-scope vector
// it is built during static initialisation, so settings() should not be called from another file's
// static initialiser, which may run earlier.
const std::vector<std::string> kLogLevels = {"trace", "debug",    "info", "warn",
                                             "error", "critical", "off"};

// Bounds stand here and defaults in config.h, so a change to one needs a look at the other:
// framesPerSecond starts at 50, for example, and its range here is 0.001 to 1e6.
common::Settings<ServerConfig> declareSettings() {
    common::Settings<ServerConfig> s("kuzo-rooms",
                                     "rooms, matchmaking and remote calls over WebSocket");
    s.text({.key = "host",
            .env = "KUZO_ROOMS_HOST",
            .flag = "--host",
            .help = "address to listen on",
            .section = "server"},
           &ServerConfig::host);
    // Zero has to stay within the bounds because it asks for a free port; 65535 is the highest TCP
    // port number.
    s.integer({.key = "port",
               .env = "KUZO_ROOMS_PORT",
               .flag = "--port",
               .help = "port to listen on (0: a free one)",
               .section = "server"},
              &ServerConfig::port, 0, 65535);
    // At least one, since there would be no network thread to serve anything with zero.
    s.integer({.key = "threads",
               .env = "KUZO_ROOMS_THREADS",
               .flag = "--threads",
               .help = "network threads",
               .section = "server"},
              &ServerConfig::threads, 1, 256);
    s.integer({.key = "max_connections",
               .env = "KUZO_ROOMS_MAX_CONNECTIONS",
               .flag = "--max-connections",
               .help = "connections served at once",
               .section = "server"},
              &ServerConfig::maxConnections, 1, kMaxCount);
    s.integer({.key = "max_idle_connections",
               .env = "KUZO_ROOMS_MAX_IDLE_CONNECTIONS",
               .flag = "--max-idle-connections",
               .help = "connections still before their upgrade; past it the oldest is closed",
               .section = "server"},
              &ServerConfig::maxIdleConnections, 1, kMaxCount);
    s.number({.key = "handshake_timeout_seconds",
              .env = "KUZO_ROOMS_HANDSHAKE_TIMEOUT_SECONDS",
              .flag = "--handshake-timeout-seconds",
              .help = "time a new connection has to finish its upgrade",
              .section = "server"},
             &ServerConfig::handshakeTimeoutSeconds, 0, kMaxSeconds);
    s.number({.key = "idle_timeout_seconds",
              .env = "KUZO_ROOMS_IDLE_TIMEOUT_SECONDS",
              .flag = "--idle-timeout-seconds",
              .help = "a connection that sends nothing for this long is closed",
              .section = "server"},
             &ServerConfig::idleTimeoutSeconds, 0, kMaxSeconds);
    // The lower bound is above zero, so a rate of no frames at all cannot be set; 0.001 still
    // means one frame in 1000 seconds.
    s.number({.key = "frames_per_second",
              .env = "KUZO_ROOMS_FRAMES_PER_SECOND",
              .flag = "--frames-per-second",
              .help = "sustained frame rate allowed per connection",
              .section = "server"},
             &ServerConfig::framesPerSecond, 0.001, 1e6);
    // Starts at 1 so that the burst covers at least one whole frame, however low the sustained
    // rate is.
    s.number({.key = "frame_burst",
              .env = "KUZO_ROOMS_FRAME_BURST",
              .flag = "--frame-burst",
              .help = "frames allowed at once above the rate",
              .section = "server"},
             &ServerConfig::frameBurst, 1, 1e6);
    s.integer({.key = "max_bad_frames",
               .env = "KUZO_ROOMS_MAX_BAD_FRAMES",
               .flag = "--max-bad-frames",
               .help = "error answers per minute before a client is dropped",
               .section = "server"},
              &ServerConfig::maxBadFrames, 0, kMaxCount);
    s.integer({.key = "max_queued_frames",
               .env = "KUZO_ROOMS_MAX_QUEUED_FRAMES",
               .flag = "--max-queued-frames",
               .help = "a client that leaves this many frames unread is dropped",
               .section = "server"},
              &ServerConfig::maxQueuedFrames, 1, kMaxCount);
    s.number({.key = "stats_interval_seconds",
              .env = "KUZO_ROOMS_STATS_INTERVAL_SECONDS",
              .flag = "--stats-interval-seconds",
              .help = "time between two lines of statistics",
              .section = "server"},
             &ServerConfig::statsIntervalSeconds, 0, kMaxSeconds);
    s.number({.key = "drain_seconds",
              .env = "KUZO_ROOMS_DRAIN_SECONDS",
              .flag = "--drain-seconds",
              .help = "how long a shutdown waits for clean closes",
              .section = "server"},
             &ServerConfig::drainSeconds, 0, kMaxSeconds);
    s.number({.key = "reconnect_grace_seconds",
              .env = "KUZO_ROOMS_RECONNECT_GRACE_SECONDS",
              .flag = "--reconnect-grace-seconds",
              .help = "how long a member whose connection dropped keeps its place (0: none)",
              .section = "server"},
             &ServerConfig::reconnectGraceSeconds, 0, kMaxSeconds);
    // This and the next two-step wait add up: with the defaults, a member is pinged after 5
    // seconds of silence, taken for lost 5 seconds later, and its place is kept 30 more, about 40
    // seconds in all.
    s.number({.key = "ping_after_silence_seconds",
              .env = "KUZO_ROOMS_PING_AFTER_SILENCE_SECONDS",
              .flag = "--ping-after-silence-seconds",
              .help = "a member of a room silent this long is pinged (0: never)",
              .section = "server"},
             &ServerConfig::pingAfterSilenceSeconds, 0, kMaxSeconds);
    s.number({.key = "pong_deadline_seconds",
              .env = "KUZO_ROOMS_PONG_DEADLINE_SECONDS",
              .flag = "--pong-deadline-seconds",
              .help = "a pinged member still silent this long is taken for lost (its place is "
                      "kept for the grace period)",
              .section = "server"},
             &ServerConfig::pongDeadlineSeconds, 0, kMaxSeconds);
    // Counted per room, so the memory it costs grows with the number of rooms as well as with this
    // value. A larger value lets members come back after missing more frames.
    s.integer({.key = "resume_log_frames",
               .env = "KUZO_ROOMS_RESUME_LOG_FRAMES",
               .flag = "--resume-log-frames",
               .help = "latest frames of each room kept for members who come back",
               .section = "server"},
              &ServerConfig::resumeLogFrames, 1, 100000);
    // An entry sees only its own value, so the rule that certificate and key come as a pair is
    // left to validateConfig().
    s.text({.key = "tls_cert_file",
            .env = "KUZO_ROOMS_TLS_CERT_FILE",
            .flag = "--tls-cert-file",
            .help = "PEM certificate chain; with tls_key_file the port speaks TLS (wss://)",
            .section = "server"},
           &ServerConfig::tlsCertFile);
    s.text({.key = "tls_key_file",
            .env = "KUZO_ROOMS_TLS_KEY_FILE",
            .flag = "--tls-key-file",
            .help = "PEM private key of the certificate",
            .section = "server"},
           &ServerConfig::tlsKeyFile);
    // Declared as free text; validateConfig() checks the form of the address, and only when one is
    // given.
    s.text({.key = "redis",
            .env = "KUZO_ROOMS_REDIS",
            .flag = "--redis",
            .help = "redis://HOST:PORT of the Redis that several nodes share one lobby through; "
                    "empty: this process alone",
            .section = "server"},
           &ServerConfig::redisUrl);
    s.choice({.key = "log_level",
              .env = "KUZO_ROOMS_LOG_LEVEL",
              .flag = "--log-level",
              .help = "least severe log line written",
              .section = "server"},
             &ServerConfig::logLevel, kLogLevels);
    // The limits sit in a nested struct, which a plain pointer to a ServerConfig member cannot
    // reach, so a lambda leads to the field. It returns auto& because the table needs the field
    // itself and not a copy. The upper bound is 16 MiB, or 16,777,216 bytes.
    s.integer(
        {.key = "max_frame_bytes",
         .env = "KUZO_ROOMS_MAX_FRAME_BYTES",
         .flag = "--max-frame-bytes",
         .help = "largest frame a client may send",
         .section = "limits"},
        [](ServerConfig & c) -> auto& { return c.limits.maxFrameBytes; }, 1024, 16 * 1024 * 1024);
    // Lobby sends a call to each connected member of the room, so the cost of one call grows with
    // this limit: a full room of 1000 means up to 1000 deliveries.
    s.integer(
        {.key = "max_players_per_room",
         .env = "KUZO_ROOMS_MAX_PLAYERS_PER_ROOM",
         .flag = "--max-players-per-room",
         .help = "most players one room may hold",
         .section = "limits"},
        [](ServerConfig & c) -> auto& { return c.limits.maxPlayersPerRoom; }, 1, 1000);
    return s;
}

}  // namespace

// The function-local static is built once, even when several threads make the first call together,
// and the reference stays valid until static objects are destroyed at exit.
const common::Settings<ServerConfig>& settings() {
    static const common::Settings<ServerConfig> table = declareSettings();
    return table;
}

// Stops at the first broken rule, so a config with two mistakes reports the second one only after
// the first is mended.
std::optional<std::string> validateConfig(const ServerConfig& config) {
    // True when exactly one of the two is set. Both empty and both set pass; the files themselves
    // are not opened here.
    if (config.tlsCertFile.empty() != config.tlsKeyFile.empty()) {
        return "tls_cert_file and tls_key_file go together";
    }
    if (!config.redisUrl.empty() && !redis::parseAddress(config.redisUrl)) {
        return "redis must read redis://HOST:PORT";
    }
    // Reaching this point says nothing about single values: their bounds belong to the table and
    // are not checked again here.
    return std::nullopt;
}

}  // namespace rooms

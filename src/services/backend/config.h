// Settings of kuzo-backend. Each field's initial value is its default; the table in config.cpp
// declares its file key, its KUZO_* variable, its flag and its bounds. Defaults < TOML file <
// environment < command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/settings.h"
#include "services/backend/identity_check.h"
#include "services/backend/recent_players.h"

namespace backend {

struct Config {
    std::string host = "127.0.0.1";
    unsigned short port = 8080;
    // A SQLite file path, or a libpq connection string starting postgresql://.
    std::string dbPath = "kuzo-backend.sqlite";
    // Open database connections (SQLite: one writer, the rest readers).
    unsigned dbConnections = 8;
    // The shared credential every request carries in its "api-key" header. No default:
    // the server refuses to start without one. Never logged.
    std::string apiKey;
    std::string wordnetDir = "/usr/share/wordnet";  // empty: dictionary disabled
    std::string gcideDir = "/usr/share/dictd";      // the second source; empty: WordNet only
    std::string tlsCertFile;                        // both set: HTTPS instead of HTTP
    std::string tlsKeyFile;
    // 0: one per core the process may run on, and at least one per database connection
    // (servingThreads()).
    unsigned threads = 0;
    unsigned rankListSize = 100;  // rows of the rank list
    // Players whose rows are kept in memory so that their rank answer reads nothing
    // (recent_players.h); 0: every rank answer reads the player's row.
    unsigned recentPlayers = kDefaultRecentPlayers;
    // Connections waiting for a request beyond this many are closed, longest waiting first.
    unsigned maxIdleConnections = 4096;
    std::string logLevel = "info";
    // Identity providers whose ID tokens register players. None: no registration passes.
    std::vector<TrustedProvider> providers;
    long long sessionHours = 720;  // lifetime of a session token
    long long sessionSeconds = 0;  // when above 0, the lifetime instead (short ones, for tests)
    long long renewalDays = 90;    // lifetime of a renewal token; 0: sessions are not renewed
    // Where /l/CODE is reached from outside; empty: this server's own http(s)://host:port.
    std::string linkBaseUrl;
    // The start of every invitation link that may be shortened.
    std::string invitePrefix = "https://kuzo.example/?invite/";
    // The web build of the game, served at /play; empty: no page is served.
    std::string webDir;

    long long sessionLifetimeSeconds() const {
        return sessionSeconds > 0 ? sessionSeconds : sessionHours * 3600;
    }
};

// The threads to serve with: the setting, or when it is 0 the cores the process may run on.
// A thread count above the cores it is pinned to only makes the threads queue behind each
// other, and their waits add to every answer's tail.
unsigned servingThreads(const Config& config);

// Every setting of kuzo-backend, declared once.
const common::Settings<Config>& settings();

// What no single setting's bounds can say (a required key, settings that go together) as an
// error text.
std::optional<std::string> validateConfig(const Config& config);

}  // namespace backend

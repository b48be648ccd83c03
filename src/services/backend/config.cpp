/*
 * Declares the service's settings table and checks the rules that span several settings.
 * declareSettings() ties file keys, environment variables and flags to Config fields, with bounds
 * for the numeric ones; settings() builds that table on first use and hands out the same one
 * afterwards. validateConfig() and servingThreads() work on a Config that is already filled: the
 * first returns the first problem it meets as text, the second derives the number of threads to
 * run.
 */
#include "services/backend/config.h"

#include <algorithm>

#include "common/cpu_cores.h"

namespace backend {

namespace {

const std::vector<std::string> kLogLevels = {"trace", "debug",    "info", "warn",
                                             "error", "critical", "off"};

common::Settings<Config> declareSettings() {
    common::Settings<Config> s("kuzo-backend", "players API and dictionary service");
    s.text({.key = "host", .env = "KUZO_HOST", .flag = "--host", .help = "address to listen on"},
           &Config::host);
    // 65535 is the highest TCP port and just fits the 16-bit field the value is stored in.
    s.integer({.key = "port",
               .env = "KUZO_PORT",
               .flag = "--port",
               .help = "port to listen on (0 picks a free one)"},
              &Config::port, 0, 65535);
    s.text({.key = "db",
            .env = "KUZO_DB",
            .flag = "--db",
            .help = "SQLite database file, or a PostgreSQL connection string "
                    "(postgresql://...)"},
           &Config::dbPath);
    // The lower bound is 1 because ConnectionPool asserts that it has at least one connection that
    // writes.
    s.integer({.key = "db_connections",
               .env = "KUZO_DB_CONNECTIONS",
               .flag = "--db-connections",
               .help = "open database connections (SQLite: one writer, the others readers)"},
              &Config::dbConnections, 1, 256);
    // Not a flag: a key on the command line is visible to every user of the machine.
    s.text({.key = "api_key",
            .env = "KUZO_API_KEY",
            .help = "the credential every request carries in its api-key header (required)",
            .secret = true},
           &Config::apiKey);
    s.text({.key = "wordnet_dir",
            .env = "KUZO_WORDNET_DIR",
            .flag = "--wordnet-dir",
            .help = "WordNet data directory (empty: no dictionary)"},
           &Config::wordnetDir);
    s.text({.key = "gcide_dir",
            .env = "KUZO_GCIDE_DIR",
            .flag = "--gcide-dir",
            .help = "directory of gcide.index and gcide.dict.dz: the words WordNet lacks "
                    "(empty: WordNet only)"},
           &Config::gcideDir);
    // Giving only one of tls_cert and tls_key is not caught here, where each setting stands alone,
    // but in validateConfig().
    s.text({.key = "tls_cert",
            .env = "KUZO_TLS_CERT",
            .flag = "--tls-cert",
            .help = "PEM certificate chain (with tls_key: HTTPS)"},
           &Config::tlsCertFile);
    s.text({.key = "tls_key",
            .env = "KUZO_TLS_KEY",
            .flag = "--tls-key",
            .help = "PEM private key of the certificate"},
           &Config::tlsKeyFile);
    // The 0 stays in Config::threads as it is; code that needs the real count has to ask
    // servingThreads() rather than read the field.
    s.integer({.key = "threads",
               .env = "KUZO_THREADS",
               .flag = "--threads",
               .help = "threads serving requests (0: one per core this process may run on,"
                       " and at least db_connections)"},
              &Config::threads, 0, 256);
    s.integer({.key = "rank_list_size",
               .env = "KUZO_RANK_LIST_SIZE",
               .flag = "--rank-list-size",
               .help = "rows of the rank list"},
              &Config::rankListSize, 1, 10000);
    s.integer({.key = "recent_players",
               .env = "KUZO_RECENT_PLAYERS",
               .flag = "--recent-players",
               .help = "players seen recently whose rows are kept in memory for their rank "
                       "answers, least recently seen out first (about 250 bytes each; 0: none)"},
              &Config::recentPlayers, 0, 100000000);
    s.integer({.key = "max_idle_connections",
               .env = "KUZO_MAX_IDLE_CONNECTIONS",
               .flag = "--max-idle-connections",
               .help = "connections waiting for a request beyond this many are closed, "
                       "longest waiting first"},
              &Config::maxIdleConnections, 1, 1000000);
    s.choice({.key = "log_level",
              .env = "KUZO_LOG_LEVEL",
              .flag = "--log-level",
              .help = "least severe log line written"},
             &Config::logLevel, kLogLevels);
    // The setter receives one field of one named provider at a time, so a provider is put together
    // over several calls. It may therefore be half filled until all settings are read, which is
    // why completeness is left to validateConfig().
    s.group({.key = "providers",
             .env = "KUZO_PROVIDER_",
             .help = "identity providers whose ID tokens register players (issuer, client_id)"},
            {"issuer", "client_id"},
            [](Config& c, const std::string& name, const std::string& field,
               const std::string& value) -> std::optional<std::string> {
                TrustedProvider* provider = nullptr;
                // Looks for an entry that an earlier field of the same name created, so that
                // issuer and client_id end up in one provider instead of two.
                for (TrustedProvider& known : c.providers)
                    if (known.name == name) provider = &known;
                // The pointer into the vector is used only for the assignment below; a later
                // emplace_back may move the entries, so it must not be kept. Any field other than
                // "issuer" is stored as the client id, so a third name in the field list above
                // would need its own branch.
                if (!provider) provider = &c.providers.emplace_back(TrustedProvider{name, {}, {}});
                (field == "issuer" ? provider->issuer : provider->clientId) = value;
                return std::nullopt;
            });
    s.integer({.key = "session_hours",
               .env = "KUZO_SESSION_HOURS",
               .flag = "--session-hours",
               .help = "hours a session token stays valid"},
              &Config::sessionHours, 1, 24 * 366);
    // A value above 0 wins over session_hours: 60 here gives 60-second sessions even with 720
    // hours set, while 0 gives 720 * 3600 = 2592000 seconds. The upper bound is the same span as
    // that of session_hours, 366 days.
    s.integer({.key = "session_seconds",
               .env = "KUZO_SESSION_SECONDS",
               .flag = "--session-seconds",
               .help = "seconds a session token stays valid, instead of session_hours (0: off)"},
              &Config::sessionSeconds, 0, 24 * 366 * 3600);
    s.integer({.key = "renewal_days",
               .env = "KUZO_RENEWAL_DAYS",
               .flag = "--renewal-days",
               .help = "days a renewal token may renew an ended session (0: no renewals)"},
              &Config::renewalDays, 0, 3660);
    s.text({.key = "link_base_url",
            .env = "KUZO_LINK_BASE_URL",
            .flag = "--link-base-url",
            .help = "address under which /l/CODE is reached (empty: this server's own)"},
           &Config::linkBaseUrl);
    s.text({.key = "invite_prefix",
            .env = "KUZO_INVITE_PREFIX",
            .flag = "--invite-prefix",
            .help = "start of every invitation link that may be shortened"},
           &Config::invitePrefix);
    s.text({.key = "web_dir",
            .env = "KUZO_WEB_DIR",
            .flag = "--web-dir",
            .help = "directory of the game's web build, served at /play (empty: none)"},
           &Config::webDir);
    return s;
}

}  // namespace

const common::Settings<Config>& settings() {
    // A function-local static is built once, even when several threads make the first call
    // together, and the returned reference stays valid while the program runs. Building it reads
    // kLogLevels, so the first call must not come from another file's static initializer, which
    // could run before that vector is filled.
    static const common::Settings<Config> table = declareSettings();
    return table;
}

std::optional<std::string> validateConfig(const Config& config) {
    if (config.apiKey.empty()) return "no api key: set api_key in the config file or KUZO_API_KEY";
    // Catches a provider for which just one of the two fields was set; an empty provider list
    // passes.
    for (const TrustedProvider& provider : config.providers)
        if (provider.issuer.empty() || provider.clientId.empty())
            return "identity provider " + provider.name + " needs an issuer and a client_id";
    // The two sides differ exactly when one file is named and the other is not, so both set
    // (HTTPS) and both empty (HTTP) pass.
    if (config.tlsCertFile.empty() != config.tlsKeyFile.empty()) {
        return "TLS needs both a certificate and a key";
    }
    return std::nullopt;
}

// A request waits for the database on its thread: with fewer threads than connections,
// the connections beyond the threads would never be used.
unsigned servingThreads(const Config& config) {
    // An explicit setting is taken as it is, even below the number of connections: 2 threads with
    // 8 connections stays 2.
    if (config.threads > 0) return config.threads;
    // With 8 connections, 4 usable cores give 8 threads and 16 cores give 16.
    return std::max(common::usableCores(), config.dbConnections);
}

}  // namespace backend

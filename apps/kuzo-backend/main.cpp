// kuzo-backend: the players API and the dictionary service over HTTP(S). Settings
// (services/backend/config.cpp): defaults < --config FILE < KUZO_* environment < flags.
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/open_files.h"
#include "common/settings_command_line.h"
#include "services/backend/api.h"
#include "services/backend/config.h"
#include "services/backend/dictionary.h"
#include "services/backend/gcide.h"
#include "services/backend/http_fetch.h"
#include "services/backend/http_server.h"
#include "services/backend/identity_check.h"
#include "services/backend/postgres_store.h"
#include "services/backend/session_tokens.h"
#include "services/backend/short_links.h"
#include "services/backend/static_files.h"
#include "services/backend/store_migration.h"

namespace {

// GCIDE is optional: without it the dictionary is WordNet's alone, as before.
void addGcide(backend::Dictionary& dictionary, const std::string& directory) {
    // An empty directory returns without a log line and leaves the dictionary as it was.
    if (directory.empty()) return;
    // A failed load is caught here, so startup goes on; a WordNet directory that fails to load is
    // not caught in loadDictionary and ends the process through main's handler.
    try {
        auto startedAt = std::chrono::steady_clock::now();
        auto gcide = std::make_shared<const backend::Gcide>(backend::Gcide::load(directory));
        auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - startedAt)
                          .count();
        spdlog::info("GCIDE loaded from {}: {} words in {} ms", directory, gcide->wordCount(),
                     millis);
        // The move comes last because it empties the local pointer, which the log line above still
        // reads for the word count. It is also the one change made to the dictionary, so a load
        // that throws leaves it without a second source.
        dictionary.setSecondSource(std::move(gcide));
    } catch (const std::exception& error) {
        spdlog::warn("{}; the dictionary answers from WordNet only", error.what());
    }
}

// Gives nullopt just for an unset directory. A directory that is set but cannot be loaded lets the
// exception through to main, which logs it and exits with 1.
std::optional<backend::Dictionary> loadDictionary(const std::string& directory) {
    if (directory.empty()) {
        spdlog::warn("no WordNet directory configured: find-word answers 503");
        return std::nullopt;
    }
    auto startedAt = std::chrono::steady_clock::now();
    auto dictionary = backend::Dictionary::load(directory);
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - startedAt)
                      .count();
    spdlog::info("dictionary loaded from {}: {} lemmas in {} ms", directory,
                 dictionary.lemmaCount(), millis);
    return dictionary;
}

// kuzo-backend migrate --from FILE [--to URL]: the target defaults to KUZO_DB, which keeps
// a password in the connection string off the command line (visible to every user).
int migrate(int argc, char** argv) {
    CLI::App app{"kuzo-backend migrate: moves a SQLite store into an empty PostgreSQL database"};
    std::string from, to;
    app.add_option("--from", from, "the SQLite file")->required();
    app.add_option("--to", to, "libpq connection string postgresql://... (default: KUZO_DB)");
    // On a parse error or --help this macro returns from migrate with CLI11's exit code, so
    // nothing below it runs.
    CLI11_PARSE(app, argc, argv);
    // The environment counts only when --to was left out or empty. An empty KUZO_DB leaves the
    // target empty too, and the next check refuses it with status 2.
    if (to.empty() && std::getenv("KUZO_DB")) to = std::getenv("KUZO_DB");
    if (to.empty()) {
        std::cerr << "no target: give --to postgresql://... or set KUZO_DB\n";
        return 2;
    }
    try {
        auto counts = backend::migrateSqliteToPostgres(from, to);
        // The %lld conversions need the counts to be long long; a change of their type must change
        // the format too.
        std::printf("migrated %lld players, %lld collectables, %lld sessions, %lld short links\n",
                    counts.players, counts.collectables, counts.sessions, counts.links);
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "migration failed, nothing written: " << error.what() << "\n";
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Set before anything can log, so that log lines go to stderr and stdout keeps just the
    // migration's counts or the listening line.
    spdlog::set_default_logger(spdlog::stderr_logger_mt("kuzo-backend"));
    // Recognised only as the first argument, ahead of the server's own options. Dropping one entry
    // puts "migrate" where a program name is expected: for "kuzo-backend migrate --from a.db",
    // argc goes from 4 to 3 and argv[0] becomes "migrate", which the parser skips.
    if (argc > 1 && std::string(argv[1]) == "migrate") return migrate(argc - 1, argv + 1);
    CLI::App app{"kuzo-backend: players API and dictionary service"};
    backend::Config config;
    // The test is whether a status is present, not its value, so a status of 0 ends the process as
    // well.
    if (auto status = common::parseCommandLine(app, backend::settings(), argc, argv, config)) {
        return *status;
    }
    if (auto error = backend::validateConfig(config)) {
        std::cerr << *error << "\n";
        return 2;
    }
    spdlog::set_level(spdlog::level::from_str(config.logLevel));
    // One descriptor per client: take all the system allows, not the small default.
    if (!common::raiseOpenFileLimit()) spdlog::warn("could not raise the open-files limit");
    try {
        // Objects in this block are destroyed in reverse order. The store comes first because the
        // sessions, the short links and the API are all built on it and must not outlive it.
        std::unique_ptr<backend::SqlStore> opened =
            backend::openStore(config.dbPath, config.dbConnections, config.recentPlayers);
        backend::SqlStore& store = *opened;
        // A connection string may hold a password: only the engine is named.
        spdlog::info("database open ({}, layout {}, {} ranked players)",
                     store.engine() == backend::SqlEngine::sqlite ? "SQLite " + config.dbPath
                                                                  : std::string("PostgreSQL"),
                     store.schemaVersion(), store.rankedPlayers());
        auto dictionary = loadDictionary(config.wordnetDir);
        // GCIDE is added just to a loaded WordNet dictionary; with no WordNet directory, gcideDir
        // has no effect.
        if (dictionary) addGcide(*dictionary, config.gcideDir);
        backend::IdentityCheck identities(config.providers, backend::httpGet);
        // Both durations are in seconds: 7 renewal days become 7 * 24 * 3600 = 604800.
        backend::SessionTokens sessions(store, config.sessionLifetimeSeconds(),
                                        config.renewalDays * 24 * 3600);
        if (config.providers.empty())
            spdlog::warn("no identity provider configured: every registration is refused");
        // The API is made once the port is bound (the short links' default address names
        // it); nothing is served before start().
        std::optional<backend::Api> api;
        // These values are matched to the option fields by position, so reordering the fields of
        // HttpServerOptions would silently change what they mean.
        backend::HttpServerOptions options{config.host, config.port,
                                           backend::servingThreads(config), config.tlsCertFile,
                                           config.tlsKeyFile};
        options.maxIdleConnections = config.maxIdleConnections;
        backend::StaticFiles webFiles(config.webDir);
        if (!config.webDir.empty()) spdlog::info("serving the web build from {}", config.webDir);
        // The handler holds references to api and webFiles, so both are declared before the server
        // and outlive it. At this point api is still empty; it must be filled before serving
        // starts, since the handler dereferences it without a check.
        backend::HttpServer server(std::move(options),
                                   [&api, &webFiles](const backend::ApiRequest& request) {
                                       // Static files go first: the API sees a request just when
                                       // the web files have no answer for it.
                                       if (auto file = webFiles.serve(request)) return *file;
                                       return api->handle(request);
                                   });
        std::string linkBase = !config.linkBaseUrl.empty()
                                   ? config.linkBaseUrl
                                   : std::string(server.usesTls() ? "https://" : "http://") +
                                         server.host() + ":" + std::to_string(server.port());
        backend::ShortLinks links(store, {linkBase, config.invitePrefix,
                                          config.webDir.empty() ? "" : backend::kPlayPath});
        // The API gets plain pointers to the dictionary, identities, sessions and links, which
        // stay owned by this block. A null dictionary stands for no WordNet directory.
        api.emplace(store, dictionary ? &*dictionary : nullptr, config.apiKey, config.rankListSize,
                    backend::AccountAccess{&identities, &sessions, {}}, &links);
        // The port is bound and listening: clients wait in its backlog until serving starts,
        // in runUntilSignalled() once the signal wait is ready.
        std::printf("listening on %s:%u\n", server.host().c_str(), server.port());
        // Stdout to a pipe or file is normally fully buffered, so without the flush a program
        // waiting for this line would not see it while the server runs.
        std::fflush(stdout);
        spdlog::info("listening on {}:{}{}", server.host(), server.port(),
                     server.usesTls() ? " (TLS)" : "");
        server.runUntilSignalled();
        spdlog::info("stopped");
    } catch (const std::exception& error) {
        // Failures to open the store or load WordNet, like other exceptions from the block above,
        // end here with status 1; usage and config errors have already left with their own status.
        spdlog::critical("{}", error.what());
        return 1;
    }
    return 0;
}

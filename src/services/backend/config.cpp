#include "services/backend/config.h"

#include <toml++/toml.h>

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/text.h"

namespace backend {
namespace {

std::string readFile(const std::string& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string applyPort(Config& config, long long value, const std::string& source) {
    if (value < 0 || value > 65535) return source + ": port out of range";
    config.port = static_cast<unsigned short>(value);
    return {};
}

std::string applyCount(unsigned& field, long long value, long long low, long long high,
                       const std::string& source) {
    if (value < low || value > high) return source + " out of range";
    field = static_cast<unsigned>(value);
    return {};
}

}  // namespace

std::string applyToml(Config& config, const std::string& tomlText) {
    toml::table table;
    try {
        table = toml::parse(tomlText);
    } catch (const toml::parse_error& error) {
        return std::string("config file: ") + std::string(error.description());
    }
    auto text = [&](const char* key, std::string& field) {
        if (auto value = table[key].value<std::string>()) field = *value;
    };
    text("host", config.host);
    text("db", config.dbPath);
    text("api_key", config.apiKey);
    text("wordnet_dir", config.wordnetDir);
    text("tls_cert", config.tlsCertFile);
    text("tls_key", config.tlsKeyFile);
    text("log_level", config.logLevel);
    if (auto port = table["port"].value<long long>()) {
        if (auto error = applyPort(config, *port, "config file"); !error.empty()) return error;
    }
    if (auto threads = table["threads"].value<long long>()) {
        if (auto error = applyCount(config.threads, *threads, 1, 256, "config file: threads");
            !error.empty())
            return error;
    }
    if (auto rows = table["rank_list_size"].value<long long>()) {
        if (auto error =
                applyCount(config.rankListSize, *rows, 1, 10000, "config file: rank_list_size");
            !error.empty())
            return error;
    }
    return {};
}

std::string applyEnvironment(Config& config) {
    auto text = [](const char* name, std::string& field) {
        if (const char* value = std::getenv(name)) field = value;
    };
    text("KUZO_HOST", config.host);
    text("KUZO_DB", config.dbPath);
    text("KUZO_API_KEY", config.apiKey);
    text("KUZO_WORDNET_DIR", config.wordnetDir);
    text("KUZO_TLS_CERT", config.tlsCertFile);
    text("KUZO_TLS_KEY", config.tlsKeyFile);
    text("KUZO_LOG_LEVEL", config.logLevel);
    if (const char* port = std::getenv("KUZO_PORT")) {
        auto value = common::parseInteger(port);
        if (!value) return "KUZO_PORT is not a number";
        if (auto error = applyPort(config, *value, "KUZO_PORT"); !error.empty()) return error;
    }
    if (const char* threads = std::getenv("KUZO_THREADS")) {
        auto value = common::parseInteger(threads);
        if (!value) return "KUZO_THREADS is not a number";
        if (auto error = applyCount(config.threads, *value, 1, 256, "KUZO_THREADS"); !error.empty())
            return error;
    }
    return {};
}

ConfigResult loadConfig(int argc, const char* const* argv) {
    CLI::App app{"kuzo-backend: players API and dictionary service"};
    std::string configPath;
    std::optional<std::string> host, db, wordnetDir, logLevel, tlsCert, tlsKey;
    std::optional<long long> port;
    app.add_option("--config", configPath, "TOML config file");
    app.add_option("--host", host, "address to listen on");
    app.add_option("--port", port, "port to listen on (0 picks a free one)");
    app.add_option("--db", db, "SQLite database file");
    app.add_option("--wordnet-dir", wordnetDir, "WordNet data directory (empty: no dictionary)");
    app.add_option("--tls-cert", tlsCert, "PEM certificate chain (with --tls-key: HTTPS)");
    app.add_option("--tls-key", tlsKey, "PEM private key");
    app.add_option("--log-level", logLevel, "trace, debug, info, warn, error");
    app.footer("The api key is read from the config file (api_key) or KUZO_API_KEY only.");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        ConfigResult result;
        result.exitCode = error.get_exit_code();
        result.message = error.get_exit_code() == 0 ? app.help() : error.what();
        return result;
    }

    Config config;
    if (!configPath.empty()) {
        bool ok = false;
        std::string text = readFile(configPath, ok);
        if (!ok) return {std::nullopt, "cannot read config file " + configPath, 2};
        if (auto error = applyToml(config, text); !error.empty()) return {std::nullopt, error, 2};
    }
    if (auto error = applyEnvironment(config); !error.empty()) return {std::nullopt, error, 2};
    if (host) config.host = *host;
    if (db) config.dbPath = *db;
    if (wordnetDir) config.wordnetDir = *wordnetDir;
    if (logLevel) config.logLevel = *logLevel;
    if (tlsCert) config.tlsCertFile = *tlsCert;
    if (tlsKey) config.tlsKeyFile = *tlsKey;
    if (port) {
        if (auto error = applyPort(config, *port, "--port"); !error.empty())
            return {std::nullopt, error, 2};
    }
    if (config.apiKey.empty())
        return {std::nullopt, "no api key: set api_key in the config file or KUZO_API_KEY", 2};
    if (config.tlsCertFile.empty() != config.tlsKeyFile.empty())
        return {std::nullopt, "TLS needs both a certificate and a key", 2};
    return {config, {}, 0};
}

}  // namespace backend

#include "services/rooms/config.h"

#include <toml++/toml.h>

#include <charconv>
#include <vector>

#include "common/text.h"

namespace rooms {

namespace {

// One table of every setting, used by the file and the environment alike.
struct Setting {
    const char* key;  // TOML key in [server] / [limits]; env name is KUZO_ROOMS_ + upper key
    std::function<bool(ServerConfig&, const std::string&)> set;
};

bool setInt(int& field, const std::string& text, long long minValue) {
    auto value = common::parseInteger(text);
    if (!value || *value < minValue || *value > 1'000'000'000) return false;
    field = static_cast<int>(*value);
    return true;
}

bool setSize(std::size_t& field, const std::string& text) {
    auto value = common::parseInteger(text);
    if (!value || *value < 1 || *value > 16 * 1024 * 1024) return false;
    field = static_cast<std::size_t>(*value);
    return true;
}

bool setDouble(double& field, const std::string& text) {
    auto value = common::parseNumber(text);
    if (!value || *value < 0) return false;
    field = *value;
    return true;
}

const std::vector<Setting>& settings() {
    static const std::vector<Setting> table = {
        {"host",
         [](ServerConfig& c, const std::string& v) {
             c.host = v;
             return !v.empty();
         }},
        {"port", [](ServerConfig& c,
                    const std::string& v) { return setInt(c.port, v, 0) && c.port <= 65535; }},
        {"threads", [](ServerConfig& c, const std::string& v) { return setInt(c.threads, v, 1); }},
        {"max_connections",
         [](ServerConfig& c, const std::string& v) { return setInt(c.maxConnections, v, 1); }},
        {"handshake_timeout_seconds",
         [](ServerConfig& c, const std::string& v) {
             return setDouble(c.handshakeTimeoutSeconds, v);
         }},
        {"idle_timeout_seconds",
         [](ServerConfig& c, const std::string& v) { return setDouble(c.idleTimeoutSeconds, v); }},
        {"frames_per_second",
         [](ServerConfig& c, const std::string& v) { return setDouble(c.framesPerSecond, v); }},
        {"frame_burst",
         [](ServerConfig& c, const std::string& v) { return setDouble(c.frameBurst, v); }},
        {"max_bad_frames",
         [](ServerConfig& c, const std::string& v) { return setInt(c.maxBadFrames, v, 0); }},
        {"max_queued_frames",
         [](ServerConfig& c, const std::string& v) { return setInt(c.maxQueuedFrames, v, 1); }},
        {"stats_interval_seconds",
         [](ServerConfig& c, const std::string& v) {
             return setDouble(c.statsIntervalSeconds, v);
         }},
        {"drain_seconds",
         [](ServerConfig& c, const std::string& v) { return setDouble(c.drainSeconds, v); }},
        {"tls_cert_file",
         [](ServerConfig& c, const std::string& v) { return c.tlsCertFile = v, true; }},
        {"tls_key_file",
         [](ServerConfig& c, const std::string& v) { return c.tlsKeyFile = v, true; }},
        {"log_level", [](ServerConfig& c, const std::string& v) { return c.logLevel = v, true; }},
        {"max_frame_bytes",
         [](ServerConfig& c, const std::string& v) { return setSize(c.limits.maxFrameBytes, v); }},
        {"max_players_per_room",
         [](ServerConfig& c, const std::string& v) {
             return setInt(c.limits.maxPlayersPerRoom, v, 1) && c.limits.maxPlayersPerRoom <= 1000;
         }},
    };
    return table;
}

const Setting* findSetting(std::string_view key) {
    for (const Setting& setting : settings()) {
        if (key == setting.key) return &setting;
    }
    return nullptr;
}

std::optional<std::string> nodeText(const toml::node& node) {
    if (auto text = node.value<std::string>()) return *text;
    if (node.is_integer()) return std::to_string(*node.value<long long>());
    if (node.is_floating_point()) return common::formatNumber(*node.value<double>());
    if (node.is_boolean()) return *node.value<bool>() ? "true" : "false";
    return std::nullopt;
}

std::string environmentName(std::string_view key) {
    std::string name = "KUZO_ROOMS_";
    for (char c : key) name += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return name;
}

}  // namespace

std::optional<std::string> loadConfigFile(const std::string& path, ServerConfig& config) {
    toml::table root;
    try {
        root = toml::parse_file(path);
    } catch (const toml::parse_error& error) {
        return "cannot read " + path + ": " + std::string(error.description());
    }
    for (const auto& [sectionName, section] : root) {
        const toml::table* table = section.as_table();
        if (table == nullptr) return "unexpected top-level key " + std::string(sectionName.str());
        for (const auto& [key, node] : *table) {
            const Setting* setting = findSetting(key.str());
            std::optional<std::string> text = nodeText(node);
            if (setting == nullptr) return "unknown setting " + std::string(key.str());
            if (!text || !setting->set(config, *text)) {
                return "bad value for " + std::string(key.str());
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> applyEnvironment(const Environment& environment, ServerConfig& config) {
    for (const Setting& setting : settings()) {
        std::string name = environmentName(setting.key);
        const char* value = environment(name.c_str());
        if (value == nullptr) continue;
        if (!setting.set(config, value)) return "bad value in " + name;
    }
    return std::nullopt;
}

std::optional<std::string> validateConfig(const ServerConfig& config) {
    if (config.threads < 1) return "threads must be at least 1";
    if (config.port < 0 || config.port > 65535) return "port out of range";
    if (config.tlsCertFile.empty() != config.tlsKeyFile.empty()) {
        return "tls_cert_file and tls_key_file go together";
    }
    if (config.limits.maxFrameBytes < 1024) return "max_frame_bytes must be at least 1024";
    if (config.framesPerSecond <= 0 || config.frameBurst < 1) return "frame rate must be positive";
    return std::nullopt;
}

}  // namespace rooms

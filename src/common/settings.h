// One declared table of a program's settings. Each setting is declared once: its file key,
// its KUZO_* environment variable, its command-line flag, its type, its bounds and its help
// text; its default is the initial value of the field it fills. One loader fills the fields
// from the defaults, then the TOML file, then the environment, then the command line, each
// overriding the one before; --help and the example file are printed from the same table,
// so a setting cannot exist in one of them and be missing from another.
//
// Declaring a setting (see services/rooms/config.cpp for a whole table):
//   settings.integer({.key = "port", .env = "KUZO_PORT", .flag = "--port",
//                     .help = "port to listen on (0: a free one)"},
//                    &Config::port, 0, 65535);
// A field inside a member struct is named by a function: [](Config& c) -> auto& { ... }.
#pragma once

#include <cassert>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "common/text.h"

namespace common {

// How a setting is named in each source, and what it is for.
struct SettingNames {
    std::string key = {};      // in the TOML file, inside `section`
    std::string env = {};      // KUZO_* environment variable; empty: not read from the environment
    std::string flag = {};     // command-line flag such as "--port"; empty: not on the command line
    std::string help = {};     // one line, for --help and the example file
    std::string section = {};  // TOML table that holds the key; empty: the top level
    bool secret = false;  // its value is never printed: not by --help, the example or a message
};

// One value as one source gave it, before it is checked. A TOML file gives typed values;
// the environment and the command line give text, which is parsed by the setting's type.
struct SettingValue {
    struct Text {
        std::string text;
    };
    std::variant<Text, std::string, long long, double, bool> value;
};

// One declared setting, with its type erased so that one loader serves every program.
struct SettingRow {
    SettingNames names;
    std::string type;   // "text", "whole number", "number", "true or false"
    std::string range;  // "0 to 65535", "one of debug, info"; empty: any value of the type
    // Checks a value and stores it in the config; on refusal returns what is wrong with it.
    std::function<std::optional<std::string>(void* config, const SettingValue& value)> store;
    // The field's value in `config`, written as a TOML value.
    std::function<std::string(const void* config)> show;
};

// A named collection of entries of one shape, such as trusted providers: in the file one
// table per entry, [key.NAME], holding text fields; in the environment ENVNAME_FIELD under
// names.env as prefix (KUZO_PROVIDER_GOOGLE_CLIENT_ID: entry "google", field "client_id").
struct SettingGroup {
    SettingNames names;               // key: the file table; env: the prefix, ending in "_"
    std::vector<std::string> fields;  // the text fields of each entry
    // Stores one field of the named entry; on refusal returns what is wrong with it.
    std::function<std::optional<std::string>(void* config, const std::string& entry,
                                             const std::string& field, const std::string& value)>
        store;
};

// getenv is passed in so that tests hand in their own environment.
using Environment = std::function<const char*(const char*)>;
// The names of every variable in the environment (groups look for their prefix among them).
using EnvironmentNames = std::function<std::vector<std::string>()>;

// What the three outside sources hold for one run of a program.
struct SettingSources {
    std::string configFile = {};   // TOML file; empty: none
    Environment environment = {};  // empty: the environment is not read
    // Flags given on the command line, each with its value.
    std::vector<std::pair<std::string, std::string>> flags = {};
    EnvironmentNames environmentNames = {};  // empty: groups are read from the file only
};

class SettingsTable {
  public:
    SettingsTable(std::string program, std::string about);

    void add(SettingRow row);
    void add(SettingGroup group);
    // A file without a [section] table is read as if its top level were that table (the
    // client has always accepted both forms).
    void readTopLevelAs(std::string section) { topLevelSection_ = std::move(section); }

    const std::string& program() const { return program_; }
    const std::string& about() const { return about_; }
    const std::vector<SettingRow>& rows() const { return rows_; }
    const std::vector<SettingGroup>& groups() const { return groups_; }

    // Fills `config` from the file, then the environment, then the flags. Stops at the first
    // refused value and returns a message that names its source; nullopt when all were taken.
    // An unknown key in the file is refused too, so that a typo does not keep a default.
    std::optional<std::string> load(void* config, const SettingSources& sources) const;

    // A commented TOML file holding every setting at its value in `defaults`; secrets are
    // left commented out and empty. Loading it changes nothing.
    std::string example(const void* defaults) const;

    // One line per setting for --help: its sources, its default and its bounds.
    std::string describe(const SettingRow& row, const void* defaults) const;
    std::string describe(const SettingGroup& group) const;

  private:
    std::optional<std::string> loadFile(void* config, const std::string& path) const;
    const SettingRow* findInFile(const std::string& section, const std::string& key) const;
    const SettingGroup* findGroup(const std::string& key) const;
    std::optional<std::string> loadGroupsFromEnvironment(void* config,
                                                         const SettingSources& sources) const;

    std::string program_;
    std::string about_;
    std::string topLevelSection_;
    std::vector<SettingRow> rows_;
    std::vector<SettingGroup> groups_;
};

namespace settings_detail {

// The refusal texts and TOML renderings shared by every typed row.
std::optional<std::string> readText(const SettingValue& value, std::string& out);
std::optional<std::string> readWhole(const SettingValue& value, long long low, long long high,
                                     long long& out);
std::optional<std::string> readNumber(const SettingValue& value, double low, double high,
                                      double& out);
std::optional<std::string> readBoolean(const SettingValue& value, bool& out);
std::optional<std::string> checkChoice(const std::string& text,
                                       const std::vector<std::string>& choices);
std::string showText(const std::string& text);
std::string showNumber(double value);
std::string joinChoices(const std::vector<std::string>& choices);

}  // namespace settings_detail

// The typed front of a table: each declaration names the field of `Config` it fills, either
// as a member pointer or as a function from the config to the field.
template <class Config>
class Settings {
  public:
    Settings(std::string program, std::string about)
        : table_(std::move(program), std::move(about)) {}

    template <class Field>
    void text(SettingNames names, Field field) {
        addRow(
            std::move(names), "text", "",
            [field](Config& c, const SettingValue& v) {
                return settings_detail::readText(v, fieldOf(field, c));
            },
            [field](const Config& c) { return settings_detail::showText(fieldOf(field, c)); });
    }

    template <class Field>
    void choice(SettingNames names, Field field, std::vector<std::string> choices) {
        std::string range = "one of " + settings_detail::joinChoices(choices);
        addRow(
            std::move(names), "text", range,
            [field, choices](Config& c, const SettingValue& v) -> std::optional<std::string> {
                std::string text;
                if (auto error = settings_detail::readText(v, text)) return error;
                if (auto error = settings_detail::checkChoice(text, choices)) return error;
                fieldOf(field, c) = text;
                return std::nullopt;
            },
            [field](const Config& c) { return settings_detail::showText(fieldOf(field, c)); });
    }

    // Any integral field; the bounds must fit its type.
    template <class Field>
    void integer(SettingNames names, Field field, long long low, long long high) {
        using Int = std::remove_reference_t<decltype(fieldOf(field, std::declval<Config&>()))>;
        static_assert(std::is_integral_v<Int> && !std::is_same_v<Int, bool>);
        assert(low <= high && "integer setting with empty bounds");
        addRow(
            std::move(names), "whole number", std::to_string(low) + " to " + std::to_string(high),
            [field, low, high](Config& c, const SettingValue& v) -> std::optional<std::string> {
                long long whole = 0;
                if (auto error = settings_detail::readWhole(v, low, high, whole)) return error;
                fieldOf(field, c) = static_cast<Int>(whole);
                return std::nullopt;
            },
            [field](const Config& c) { return std::to_string(fieldOf(field, c)); });
    }

    template <class Field>
    void number(SettingNames names, Field field, double low, double high) {
        assert(low <= high && "number setting with empty bounds");
        addRow(
            std::move(names), "number", formatNumber(low) + " to " + formatNumber(high),
            [field, low, high](Config& c, const SettingValue& v) {
                return settings_detail::readNumber(v, low, high, fieldOf(field, c));
            },
            [field](const Config& c) { return settings_detail::showNumber(fieldOf(field, c)); });
    }

    template <class Field>
    void boolean(SettingNames names, Field field) {
        addRow(
            std::move(names), "true or false", "",
            [field](Config& c, const SettingValue& v) {
                return settings_detail::readBoolean(v, fieldOf(field, c));
            },
            [field](const Config& c) { return fieldOf(field, c) ? "true" : "false"; });
    }

    // A collection of named entries (see SettingGroup); `store` takes the config, the entry's
    // name, the field and its text, and returns a refusal or nullopt.
    template <class Store>
    void group(SettingNames names, std::vector<std::string> fields, Store store) {
        SettingGroup group{std::move(names), std::move(fields), {}};
        group.store = [store](void* config, const std::string& entry, const std::string& field,
                              const std::string& value) {
            return store(*static_cast<Config*>(config), entry, field, value);
        };
        table_.add(std::move(group));
    }

    void readTopLevelAs(std::string section) { table_.readTopLevelAs(std::move(section)); }

    std::optional<std::string> load(Config& config, const SettingSources& sources) const {
        return table_.load(&config, sources);
    }
    std::string example() const {
        const Config defaults{};
        return table_.example(&defaults);
    }
    const SettingsTable& table() const { return table_; }

  private:
    template <class Field>
    static auto& fieldOf(const Field& field, Config& config) {
        if constexpr (std::is_member_object_pointer_v<Field>) {
            return config.*field;
        } else {
            return field(config);
        }
    }
    template <class Field>
    static const auto& fieldOf(const Field& field, const Config& config) {
        return fieldOf(field, const_cast<Config&>(config));
    }

    template <class Store, class Show>
    void addRow(SettingNames names, std::string type, std::string range, Store store, Show show) {
        SettingRow row;
        row.names = std::move(names);
        row.type = std::move(type);
        row.range = std::move(range);
        row.store = [store](void* config, const SettingValue& value) {
            return store(*static_cast<Config*>(config), value);
        };
        row.show = [show](const void* config) { return show(*static_cast<const Config*>(config)); };
        table_.add(std::move(row));
    }

    SettingsTable table_;
};

}  // namespace common

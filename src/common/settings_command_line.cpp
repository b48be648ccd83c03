/*
 * Registers one text option per flagged row of a settings table, then collects what the parse
 * stored, together with the file path and the environment, into the sources for loading. The
 * constructor hands the parser references to members, so the object must stay alive and in place
 * until the parse is over, and sources() is called after it. Rows without a flag, and the groups,
 * go into the help footer instead.
 */
#include "common/settings_command_line.h"

#include <unistd.h>  // environ

namespace common {

namespace {

const char* typeName(const SettingRow& row) {
    if (row.type == "whole number") return "INT";
    if (row.type == "number") return "NUMBER";
    if (row.type == "true or false") return "BOOL";
    return "TEXT";
}

}  // namespace

SettingsCommandLine::SettingsCommandLine(CLI::App& app, const SettingsTable& table,
                                         const void* defaults) {
    app.add_option("--config", configFile_, "TOML settings file");
    app.add_flag("--print-example-config", printExample_,
                 "print every setting as a commented TOML file at its default, and exit");
    std::string fileOnly;
    for (const SettingRow& row : table.rows()) {
        std::string description = table.describe(row, defaults);
        if (row.names.flag.empty()) {
            std::string key =
                row.names.section.empty() ? row.names.key : row.names.section + "." + row.names.key;
            fileOnly += "  " + key + ": " + description + "\n";
            continue;
        }
        // An option that is not given stays nullopt, so sources() can leave it out instead of
        // passing an empty text.
        auto& [flag, value] = flags_.emplace_back(row.names.flag, std::nullopt);
        app.add_option(flag, value, description)->type_name(typeName(row));
    }
    for (const SettingGroup& group : table.groups()) {
        fileOnly += "  " + group.names.key + ": " + table.describe(group) + "\n";
    }
    if (!fileOnly.empty())
        app.footer("Settings read only from the file and the environment:\n" + fileOnly);
}

std::vector<std::string> processEnvironmentNames() {
    std::vector<std::string> names;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view line = *entry;
        // "LANG=C" gives "LANG"; without '=' find() returns npos and the whole entry is taken.
        names.emplace_back(line.substr(0, line.find('=')));
    }
    return names;
}

SettingSources SettingsCommandLine::sources(Environment environment, EnvironmentNames names) const {
    SettingSources sources;
    sources.configFile = configFile_;
    sources.environment = std::move(environment);
    sources.environmentNames = std::move(names);
    for (const auto& [flag, value] : flags_) {
        if (value) sources.flags.emplace_back(flag, *value);
    }
    return sources;
}

}  // namespace common

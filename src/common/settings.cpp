#include "common/settings.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "common/text.h"

namespace common {

namespace settings_detail {

namespace {

const SettingValue::Text* asText(const SettingValue& value) {
    return std::get_if<SettingValue::Text>(&value.value);
}

}  // namespace

std::optional<std::string> readText(const SettingValue& value, std::string& out) {
    if (const auto* text = asText(value)) {
        out = text->text;
        return std::nullopt;
    }
    if (const auto* text = std::get_if<std::string>(&value.value)) {
        out = *text;
        return std::nullopt;
    }
    return "must be a string";
}

std::optional<std::string> readWhole(const SettingValue& value, long long low, long long high,
                                     long long& out) {
    std::optional<long long> whole;
    if (const auto* text = asText(value)) {
        whole = parseInteger(text->text);
    } else if (const auto* typed = std::get_if<long long>(&value.value)) {
        whole = *typed;
    }
    if (!whole) return "must be a whole number";
    if (*whole < low || *whole > high) {
        return "is out of range (" + std::to_string(low) + " to " + std::to_string(high) + ")";
    }
    out = *whole;
    return std::nullopt;
}

std::optional<std::string> readNumber(const SettingValue& value, double low, double high,
                                      double& out) {
    std::optional<double> number;
    if (const auto* text = asText(value)) {
        number = parseNumber(text->text);
    } else if (const auto* typed = std::get_if<double>(&value.value)) {
        if (std::isfinite(*typed)) number = *typed;
    } else if (const auto* whole = std::get_if<long long>(&value.value)) {
        number = static_cast<double>(*whole);
    }
    if (!number) return "must be a number";
    if (*number < low || *number > high) {
        return "is out of range (" + formatNumber(low) + " to " + formatNumber(high) + ")";
    }
    out = *number;
    return std::nullopt;
}

std::optional<std::string> readBoolean(const SettingValue& value, bool& out) {
    if (const auto* typed = std::get_if<bool>(&value.value)) {
        out = *typed;
        return std::nullopt;
    }
    if (const auto* text = asText(value)) {
        if (text->text == "true" || text->text == "1") {
            out = true;
            return std::nullopt;
        }
        if (text->text == "false" || text->text == "0") {
            out = false;
            return std::nullopt;
        }
    }
    return "must be true or false";
}

std::optional<std::string> checkChoice(const std::string& text,
                                       const std::vector<std::string>& choices) {
    for (const std::string& choice : choices) {
        if (text == choice) return std::nullopt;
    }
    return "must be one of " + joinChoices(choices);
}

std::string showText(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string showNumber(double value) {
    std::ostringstream out;
    out << toml::value<double>(value);
    return out.str();
}

std::string joinChoices(const std::vector<std::string>& choices) {
    std::string joined;
    for (const std::string& choice : choices) {
        if (!joined.empty()) joined += ", ";
        joined += choice;
    }
    return joined;
}

}  // namespace settings_detail

namespace {

std::optional<SettingValue> valueOfNode(const toml::node& node) {
    if (auto text = node.value_exact<std::string>()) return SettingValue{*text};
    if (auto whole = node.value_exact<int64_t>())
        return SettingValue{static_cast<long long>(*whole)};
    if (auto number = node.value_exact<double>()) return SettingValue{*number};
    if (auto flag = node.value_exact<bool>()) return SettingValue{*flag};
    return std::nullopt;  // arrays, dates and tables fit no setting
}

// The value as it may appear in a message: quoted, or hidden for a secret.
std::string quoted(const SettingRow& row, const std::string& text) {
    if (row.names.secret) return "the value";
    return "\"" + text + "\"";
}

std::string fileKey(const std::string& section, const std::string& key) {
    return section.empty() ? key : "[" + section + "] " + key;
}

[[maybe_unused]] bool clash(const SettingRow& a, const SettingRow& b) {
    bool sameKey = a.names.key == b.names.key && a.names.section == b.names.section;
    bool sameEnv = !a.names.env.empty() && a.names.env == b.names.env;
    bool sameFlag = !a.names.flag.empty() && a.names.flag == b.names.flag;
    return sameKey || sameEnv || sameFlag;
}

// One [key.NAME] table per entry, each field a string.
std::optional<std::string> loadGroupFromFile(void* config, const SettingGroup& group,
                                             const toml::table& entries, const std::string& path) {
    const std::string where = "config file " + path + ": " + group.names.key;
    for (const auto& [entryKey, entryNode] : entries) {
        std::string entry(entryKey.str());
        const toml::table* fields = entryNode.as_table();
        if (fields == nullptr) return where + "." + entry + " must be a table";
        for (const auto& [fieldKey, node] : *fields) {
            std::string field(fieldKey.str());
            if (std::find(group.fields.begin(), group.fields.end(), field) == group.fields.end()) {
                return where + "." + entry + ": unknown field " + field;
            }
            auto text = node.value_exact<std::string>();
            if (!text) return where + "." + entry + "." + field + " must be a string";
            if (auto error = group.store(config, entry, field, *text)) {
                return where + "." + entry + "." + field + " " + *error;
            }
        }
    }
    return std::nullopt;
}

std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}

std::string upperCase(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return text;
}

// PREFIX + NAME + "_" + FIELD: the entry name and the field, or nullopt when no field fits.
// The longest field wins, so that _CLIENT_ID is not read as _ID.
std::optional<std::pair<std::string, std::string>> splitGroupVariable(const SettingGroup& group,
                                                                      const std::string& name) {
    const std::string& prefix = group.names.env;
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) {
        return std::nullopt;
    }
    std::string rest = name.substr(prefix.size());
    std::optional<std::pair<std::string, std::string>> best;
    for (const std::string& field : group.fields) {
        std::string suffix = "_" + upperCase(field);
        if (rest.size() <= suffix.size()) continue;
        if (rest.compare(rest.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
        if (best && best->second.size() >= field.size()) continue;
        best.emplace(lowerCase(rest.substr(0, rest.size() - suffix.size())), field);
    }
    return best;
}

}  // namespace

SettingsTable::SettingsTable(std::string program, std::string about)
    : program_(std::move(program)), about_(std::move(about)) {}

void SettingsTable::add(SettingRow row) {
    assert(!row.names.key.empty() && !row.names.help.empty() && "a setting without key or help");
    assert(std::none_of(rows_.begin(), rows_.end(),
                        [&row](const SettingRow& other) { return clash(other, row); }) &&
           "two settings share a file key, an environment variable or a flag");
    rows_.push_back(std::move(row));
}

void SettingsTable::add(SettingGroup group) {
    assert(!group.names.key.empty() && !group.fields.empty() && "a group without key or fields");
    assert(group.names.section.empty() && "groups live at the top level of the file");
    assert(!findGroup(group.names.key) && !findInFile("", group.names.key) &&
           "two settings with one file key");
    groups_.push_back(std::move(group));
}

const SettingGroup* SettingsTable::findGroup(const std::string& key) const {
    for (const SettingGroup& group : groups_) {
        if (group.names.key == key) return &group;
    }
    return nullptr;
}

std::optional<std::string> SettingsTable::loadGroupsFromEnvironment(
    void* config, const SettingSources& sources) const {
    if (groups_.empty() || !sources.environment || !sources.environmentNames) return std::nullopt;
    for (const std::string& name : sources.environmentNames()) {
        for (const SettingGroup& group : groups_) {
            auto split = splitGroupVariable(group, name);
            const char* value = split ? sources.environment(name.c_str()) : nullptr;
            if (value == nullptr) continue;
            if (auto error = group.store(config, split->first, split->second, value)) {
                return "environment " + name + ": " + *error;
            }
        }
    }
    return std::nullopt;
}

const SettingRow* SettingsTable::findInFile(const std::string& section,
                                            const std::string& key) const {
    for (const SettingRow& row : rows_) {
        if (row.names.section == section && row.names.key == key) return &row;
    }
    return nullptr;
}

std::optional<std::string> SettingsTable::loadFile(void* config, const std::string& path) const {
    toml::table root;
    try {
        root = toml::parse_file(path);
    } catch (const toml::parse_error& error) {
        return "config file " + path + ": " + std::string(error.description());
    }
    auto sectionKnown = [this](const std::string& name) {
        for (const SettingRow& row : rows_) {
            if (!name.empty() && row.names.section == name) return true;
        }
        return false;
    };
    // Each key of one table of the file, against the settings of that section.
    auto loadTable = [&](const std::string& section,
                         const toml::table& table) -> std::optional<std::string> {
        for (const auto& [key, node] : table) {
            std::string name(key.str());
            if (node.is_table() && section.empty() && sectionKnown(name)) continue;
            if (const SettingGroup* group = section.empty() ? findGroup(name) : nullptr) {
                const toml::table* entries = node.as_table();
                if (entries == nullptr)
                    return "config file " + path + ": " + name + " must be a table";
                if (auto error = loadGroupFromFile(config, *group, *entries, path)) return error;
                continue;
            }
            const SettingRow* row = findInFile(section, name);
            if (row == nullptr) {
                return "config file " + path + ": unknown setting " + fileKey(section, name);
            }
            std::optional<SettingValue> value = valueOfNode(node);
            std::optional<std::string> error =
                value ? row->store(config, *value)
                      : std::optional<std::string>("has no usable type");
            if (error) return "config file " + path + ": " + fileKey(section, name) + " " + *error;
        }
        return std::nullopt;
    };

    bool topLevelIsSection = !topLevelSection_.empty() && !root.contains(topLevelSection_);
    if (auto error = loadTable(topLevelIsSection ? topLevelSection_ : "", root)) return error;
    for (const auto& [key, node] : root) {
        std::string name(key.str());
        if (topLevelIsSection || !node.is_table() || !sectionKnown(name)) continue;
        if (auto error = loadTable(name, *node.as_table())) return error;
    }
    return std::nullopt;
}

std::optional<std::string> SettingsTable::load(void* config, const SettingSources& sources) const {
    if (!sources.configFile.empty()) {
        if (auto error = loadFile(config, sources.configFile)) return error;
    }
    if (sources.environment) {
        for (const SettingRow& row : rows_) {
            if (row.names.env.empty()) continue;
            const char* text = sources.environment(row.names.env.c_str());
            if (text == nullptr) continue;
            if (auto error = row.store(config, SettingValue{SettingValue::Text{text}})) {
                return "environment " + row.names.env + ": " + quoted(row, text) + " " + *error;
            }
        }
    }
    if (auto error = loadGroupsFromEnvironment(config, sources)) return error;
    for (const auto& [flag, text] : sources.flags) {
        const SettingRow* found = nullptr;
        for (const SettingRow& row : rows_) {
            if (row.names.flag == flag) found = &row;
        }
        if (found == nullptr) return "unknown setting flag " + flag;
        if (auto error = found->store(config, SettingValue{SettingValue::Text{text}})) {
            return flag + ": " + quoted(*found, text) + " " + *error;
        }
    }
    return std::nullopt;
}

std::string SettingsTable::describe(const SettingRow& row, const void* defaults) const {
    std::string line = row.names.help + " (";
    line += row.names.secret ? "secret, never printed" : "default " + row.show(defaults);
    if (!row.range.empty()) line += "; " + row.range;
    if (!row.names.env.empty()) line += "; " + row.names.env;
    return line + ")";
}

std::string SettingsTable::describe(const SettingGroup& group) const {
    std::string line = group.names.help + " ([" + group.names.key + ".NAME] with";
    for (const std::string& field : group.fields) line += " " + field;
    if (!group.names.env.empty()) {
        line += "; " + group.names.env + "NAME_" + upperCase(group.fields.front());
        if (group.fields.size() > 1) line += ", ...";
    }
    return line + ")";
}

std::string SettingsTable::example(const void* defaults) const {
    std::ostringstream out;
    out << "# " << program_ << ": " << about_ << "\n"
        << "# Every setting at its default. Each comes from the first of: the command line,\n"
        << "# the environment, this file (--config FILE), the built-in default.\n";
    std::string current;  // the table being written; empty: the top level
    // Top-level keys first: TOML puts every key after a [table] header into that table.
    for (bool topLevel : {true, false}) {
        for (const SettingRow& row : rows_) {
            if (row.names.section.empty() != topLevel) continue;
            if (row.names.section != current) {
                current = row.names.section;
                out << "\n[" << current << "]\n";
            }
            out << "\n# " << row.names.help << "\n# " << row.type;
            if (!row.range.empty()) out << ", " << row.range;
            if (!row.names.env.empty()) out << "; environment " << row.names.env;
            if (!row.names.flag.empty()) out << "; flag " << row.names.flag;
            out << "\n";
            if (row.names.secret) {
                out << "# secret: never printed; set it here or in the environment\n"
                    << "# " << row.names.key << " = \"\"\n";
            } else {
                out << row.names.key << " = " << row.show(defaults) << "\n";
            }
        }
    }
    // Groups last, as commented-out tables: an entry that is not there is the default.
    for (const SettingGroup& group : groups_) {
        out << "\n# " << group.names.help << "\n# one table per entry, [" << group.names.key
            << ".NAME]";
        if (!group.names.env.empty()) {
            out << "; environment";
            for (const std::string& field : group.fields) {
                out << " " << group.names.env << "NAME_" << upperCase(field);
            }
        }
        out << "\n# [" << group.names.key << ".NAME]\n";
        for (const std::string& field : group.fields) out << "# " << field << " = \"\"\n";
    }
    return out.str();
}

}  // namespace common

/*
 * Holds the engine-independent part of the SQL layer: the one-by-one form of runAll, the
 * conversions from stored values to C++ types, and the parameter rewriting that lets one statement
 * text serve both engines. A column index past the end of a row throws std::out_of_range.
 */
#include "services/backend/sql_connection.h"

#include <cctype>

namespace backend {

std::vector<SqlResult> SqlConnection::runAll(std::span<const SqlCall> calls) {
    std::vector<SqlResult> results;
    results.reserve(calls.size());
    // An exception from run ends the loop, so later calls are not sent and the results gathered so
    // far are lost.
    for (const SqlCall& call : calls) results.push_back(run(call.sql, call.params));
    return results;
}

bool SqlRow::isNull(size_t column) const {
    return std::holds_alternative<std::monostate>(values.at(column));
}

long long SqlRow::integer(size_t column) const {
    const SqlValue& value = values.at(column);
    if (auto* number = std::get_if<long long>(&value)) return *number;
    // The cast cuts toward zero: 2.9 gives 2 and -2.9 gives -2.
    if (auto* real = std::get_if<double>(&value)) return static_cast<long long>(*real);
    return 0;
}

double SqlRow::real(size_t column) const {
    const SqlValue& value = values.at(column);
    if (auto* real = std::get_if<double>(&value)) return *real;
    if (auto* number = std::get_if<long long>(&value)) return static_cast<double>(*number);
    return 0;
}

std::string SqlRow::text(size_t column) const {
    const SqlValue& value = values.at(column);
    if (auto* text = std::get_if<std::string>(&value)) return *text;
    if (auto* number = std::get_if<long long>(&value)) return std::to_string(*number);
    return {};
}

// The match is case-sensitive and needs the full "://"; everything else, ":memory:" included,
// counts as SQLite.
SqlEngine engineOf(std::string_view db) {
    for (std::string_view scheme : {"postgresql://", "postgres://"})
        if (db.substr(0, scheme.size()) == scheme) return SqlEngine::postgresql;
    return SqlEngine::sqlite;
}

std::string toPostgresParameters(std::string_view sql) {
    std::string out;
    out.reserve(sql.size());
    char quote = 0;
    for (size_t i = 0; i < sql.size(); ++i) {
        char c = sql[i];
        if (quote) {
            // A doubled quote, as in 'it''s ?1', closes and reopens at once, so the text after it
            // still counts as quoted.
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '?' && i + 1 < sql.size() &&
                   std::isdigit(static_cast<unsigned char>(sql[i + 1]))) {
            // Only the mark changes; the digits are copied by the next rounds, so ?12 becomes $12.
            // A "?" with no digit after it stays.
            c = '$';
        }
        out += c;
    }
    return out;
}

}  // namespace backend

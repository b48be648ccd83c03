// Pure text helpers shared by the game client and the servers: number printing,
// comma splitting, JSON string escaping and percent-encoding. No I/O, no engine types.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// Prints a game number: whole values without decimals ("3", "-12", "101"), others with
// up to six significant decimals and no trailing zeros ("0.5"). Non-finite values print
// as "0" so that a corrupted number never leaks "nan" into a name or a message.
std::string formatNumber(double value);

// Splits at every separator and drops empty pieces: "A,,B," gives {"A", "B"}.
std::vector<std::string> splitNonEmpty(std::string_view text, char separator = ',');

// Escapes a text for use inside a JSON string literal (quotes, backslash, control
// characters); valid UTF-8 passes through unchanged, each ill-formed sequence becomes
// U+FFFD, so the literal is valid JSON whatever the input.
std::string escapeJsonString(std::string_view text);

// Percent-encoding for a query value or a form field: letters, digits and "-", ".", "_",
// "~" stay, every other byte (UTF-8 bytes included) becomes "%XX" in upper-case hex.
std::string percentEncode(std::string_view text);

// Reads a whole decimal integer (optional leading '-'), nothing else allowed.
std::optional<long long> parseInteger(std::string_view text);

// Reads a decimal number the way a counter stored as text is read; nullopt when the
// text is not entirely a finite number.
std::optional<double> parseNumber(std::string_view text);

}  // namespace common

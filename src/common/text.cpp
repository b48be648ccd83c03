/*
 * Converts between numbers, lists and text, and escapes text for JSON and URLs. The functions keep
 * no state between calls. The two parsers report refused input as nullopt, while the formatting
 * and escaping functions return a string for every input.
 */
#include "common/text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "common/utf8.h"

namespace common {

std::string formatNumber(double value) {
    if (!std::isfinite(value)) return "0";
    double whole = std::round(value);
    // Absorbs rounding noise: 2.9999999999 prints as "3". Larger magnitudes take the path below.
    if (std::fabs(value - whole) < 1e-9 && std::fabs(whole) < 9.0e15) {
        char buf[32];
        // Rounding -0.0 or a tiny negative value gives -0.0, which would print as "-0".
        std::snprintf(buf, sizeof buf, "%.0f", whole == 0.0 ? 0.0 : whole);
        return buf;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", value);
    std::string text = buf;
    while (!text.empty() && text.back() == '0') text.pop_back();
    // The point stops the loop above, so zeros of the whole part survive: "2.500000" becomes
    // "2.5".
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

std::vector<std::string> splitNonEmpty(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) pieces.emplace_back(text.substr(start, end - start));
        // After the last piece this is size + 1, which ends the loop. For "A,,B" start goes 0, 2,
        // 3, 5, and the empty piece at 2 is skipped.
        start = end + 1;
    }
    return pieces;
}

std::string escapeJsonString(std::string_view raw) {
    // A JSON text is Unicode: bytes that are not UTF-8 would make the whole answer unreadable.
    std::string repaired = toValidUtf8(raw);
    std::string_view text = repaired;
    std::string out;
    out.reserve(text.size() + 8);
    // Unsigned, because a signed char would make UTF-8 bytes negative and send them into the
    // control character branch.
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

std::string percentEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
            continue;
        }
        out += '%';
        // High half first: byte C3 gives 'C' then '3', so "é" (C3 A9) becomes "%C3%A9".
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    return out;
}

std::optional<long long> parseInteger(std::string_view text) {
    if (text.empty()) return std::nullopt;
    long long value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that does not fit, so "12a" is caught by the
    // pointer; overflow is caught by the error code. A leading '+' or space is refused too.
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> parseNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    double value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also reads "inf" and "nan", hence the finite check.
    if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

}  // namespace common

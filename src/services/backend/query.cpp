#include "services/backend/query.h"

namespace backend {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A path is decoded without "+" as a space (that is form encoding, for the query only),
// and an encoded "/" stays encoded: it is part of a segment, never a separator, so
// "players%2Fuser-register" does not reach an endpoint.
std::optional<std::string> decodePath(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        int high = hexValue(text[i + 1]);
        int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        char decoded = static_cast<char>(high * 16 + low);
        if (decoded == '/')
            out.append(text.substr(i, 3));
        else
            out += decoded;
        i += 2;
    }
    return out;
}

}  // namespace

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
            continue;
        }
        if (c != '%') {
            out += c;
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        int high = hexValue(text[i + 1]);
        int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

std::optional<std::string> Target::value(std::string_view key) const {
    for (const auto& [name, text] : query)
        if (name == key) return text;
    return std::nullopt;
}

std::optional<Target> parseTarget(std::string_view target) {
    Target parsed;
    size_t mark = target.find('?');
    auto path = decodePath(target.substr(0, mark));
    if (!path) return std::nullopt;
    parsed.path = std::move(*path);
    if (mark == std::string_view::npos) return parsed;
    std::string_view rest = target.substr(mark + 1);
    while (!rest.empty()) {
        size_t amp = rest.find('&');
        std::string_view piece = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
        if (piece.empty()) continue;
        size_t eq = piece.find('=');
        auto key = percentDecode(piece.substr(0, eq));
        auto value =
            percentDecode(eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1));
        if (!key || !value) return std::nullopt;
        parsed.query.emplace_back(std::move(*key), std::move(*value));
    }
    return parsed;
}

}  // namespace backend

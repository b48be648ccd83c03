#include "services/backend/query.h"

#include <boost/url/encoding_opts.hpp>
#include <boost/url/pct_string_view.hpp>

namespace backend {
namespace {

namespace urls = boost::urls;

// Decodes `text` once its escapes are known to be whole ("%" and two hex digits).
std::optional<std::string> decoded(std::string_view text, bool plusIsSpace) {
    auto checked = urls::make_pct_string_view(urls::string_view(text.data(), text.size()));
    if (!checked) return std::nullopt;
    urls::encoding_opts options;
    options.space_as_plus = plusIsSpace;
    return checked->decode(options);
}

// Where the next encoded "/" ("%2F" or "%2f") starts, or npos.
size_t encodedSlash(std::string_view text, size_t from) {
    for (size_t at = text.find('%', from); at != std::string_view::npos;
         at = text.find('%', at + 1)) {
        std::string_view escape = text.substr(at, 3);
        if (escape == "%2F" || escape == "%2f") return at;
    }
    return std::string_view::npos;
}

// A path is decoded without "+" as a space (that is form encoding, for the query only),
// and an encoded "/" stays as it was written: it is part of a segment, never a separator,
// so "players%2Fuser-register" does not reach an endpoint.
std::optional<std::string> decodePath(std::string_view text) {
    std::string out;
    for (size_t start = 0;;) {
        size_t slash = encodedSlash(text, start);
        auto piece = decoded(text.substr(start, slash - start), false);
        if (!piece) return std::nullopt;
        out += *piece;
        if (slash == std::string_view::npos) return out;
        out += text.substr(slash, 3);
        start = slash + 3;
    }
}

}  // namespace

std::optional<std::string> percentDecode(std::string_view text) {
    return decoded(text, true);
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

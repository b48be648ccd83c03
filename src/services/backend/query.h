// Decoding of request targets: path and query pairs, percent-decoded.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace backend {

// Percent-decodes, "+" read as a space (form encoding); nullopt for a broken "%" escape.
std::optional<std::string> percentDecode(std::string_view text);

struct Target {
    std::string path;  // decoded, except that an encoded "/" stays "%2F" (see parseTarget)
    std::vector<std::pair<std::string, std::string>> query;  // in order, decoded

    // The first value of a query key, or nullopt.
    std::optional<std::string> value(std::string_view key) const;
};

// nullopt when the path or a query piece does not decode. The path is routed on: it is
// decoded without "+" as a space and with "%2F" kept, so an encoded "/" never separates.
std::optional<Target> parseTarget(std::string_view target);

}  // namespace backend

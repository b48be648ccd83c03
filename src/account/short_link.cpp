/*
 * Builds the request for a short link and picks the link out of the answer by plain text search,
 * without a JSON parser. Whatever does not look like a web address is turned down.
 */
#include "account/short_link.h"

#include <algorithm>

#include "account/backend_api.h"
#include "common/text.h"

namespace account {

std::string shortLinkRequestUrl(std::string_view backendHost, std::string_view longLink) {
    while (!backendHost.empty() && backendHost.back() == '/') backendHost.remove_suffix(1);
    return std::string(backendHost) + "/l?link=" + common::percentEncode(longLink);
}

std::optional<std::string> readShortLink(std::string_view response) {
    auto after = pieceAt(response, "\"shortLink\":\"", 1);
    if (!after) return std::nullopt;
    size_t end = after->find('"');
    if (end == std::string_view::npos) return std::nullopt;
    // Escapes are not decoded, so a link containing a backslash is rejected rather than returned
    // half read.
    std::string_view link = after->substr(0, end);
    bool web = link.starts_with("https://") || link.starts_with("http://");
    // Bytes above 127 fail whether char is signed or not: they are either negative or too large.
    bool printable = std::all_of(link.begin(), link.end(),
                                 [](char c) { return c > ' ' && c < 127 && c != '\\'; });
    if (!web || !printable || link.size() > 2048) return std::nullopt;
    return std::string(link);
}

}  // namespace account

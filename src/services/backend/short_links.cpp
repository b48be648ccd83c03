/*
 * Checks invitation links, stores them under random codes and builds the page that opens them.
 * acceptsLongLink is the gate: shorten stores nothing it refuses, and browserLink relies on it
 * before cutting the link apart. resolve checks only the form of a code and leaves the rest to the
 * store. The page builder takes any text as its links, so it escapes them itself.
 */
#include "services/backend/short_links.h"

#include <openssl/rand.h>

#include <array>
#include <stdexcept>

#include "common/id_token.h"

namespace backend {
namespace {

constexpr size_t kCodeBytes = 12;  // 96 bits
constexpr size_t kMaxRoomDigits = 20;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string drawCode() {
    std::array<unsigned char, kCodeBytes> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("no random bytes for a link code");
    return idtoken::base64UrlEncode({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

// Accepts the base64url alphabet up to 64 characters, wider than the 16 characters that drawCode
// makes from 12 bytes. Other input never reaches the store.
bool isCode(std::string_view code) {
    if (code.empty() || code.size() > 64) return false;
    for (char c : code)
        if (!(isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
              c == '_'))
            return false;
    return true;
}

// Escapes both kinds of quote as well, so the result fits inside an attribute value and as plain
// text.
std::string htmlEscaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

ShortLinks::ShortLinks(LinkStore& store, ShortLinkSettings settings)
    : store_(store), settings_(std::move(settings)) {
    while (!settings_.publicBaseUrl.empty() && settings_.publicBaseUrl.back() == '/')
        settings_.publicBaseUrl.pop_back();
}

bool ShortLinks::acceptsLongLink(std::string_view longLink) const {
    std::string_view prefix = settings_.invitePrefix;
    // An empty prefix would match every link, so it turns the feature off instead.
    if (prefix.empty() || longLink.substr(0, prefix.size()) != prefix) return false;
    std::string_view payload = longLink.substr(prefix.size());
    if (payload.substr(0, 4) != "room") return false;
    // What follows "room" is 2 to 21 digits: at least one for the room and exactly one for the
    // level.
    std::string_view digits = payload.substr(4);
    // The room number, then the level digit.
    if (digits.size() < 2 || digits.size() > kMaxRoomDigits + 1) return false;
    for (char c : digits)
        if (!isDigit(c)) return false;
    // "room427" is room 42 at level 7 and passes; "room42" would be room 4 at level 2 and is
    // refused.
    return digits.back() >= '3' && digits.back() <= '9';
}

std::optional<std::string> ShortLinks::shorten(const std::string& longLink) {
    if (!acceptsLongLink(longLink)) return std::nullopt;
    // 96 random bits make a clash practically impossible; a taken code is still never reused.
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::string code = drawCode();
        // saveLink answers false when the code is taken and leaves the old link alone, so the loop
        // draws a new code. Four clashes in a row end in the exception below.
        if (store_.saveLink(code, longLink)) return settings_.publicBaseUrl + kShortLinkPath + code;
    }
    throw std::runtime_error("no free link code");
}

std::string ShortLinks::browserLink(std::string_view longLink) const {
    if (settings_.playPath.empty() || !acceptsLongLink(longLink)) return {};
    // The check above guarantees the prefix, "room" and at least two digits, so neither cut can
    // run past the end. "room427" gives "?room=room42&level=7"; with only letters and digits in
    // the values, no URL encoding is needed.
    std::string_view payload = longLink.substr(settings_.invitePrefix.size());
    return settings_.playPath + "?room=" + std::string(payload.substr(0, payload.size() - 1)) +
           "&level=" + std::string(payload.substr(payload.size() - 1));
}

std::optional<std::string> ShortLinks::resolve(std::string_view code) {
    if (!isCode(code)) return std::nullopt;
    return store_.findLink(std::string(code));
}

std::string appLinkOf(std::string_view longLink) {
    for (std::string_view scheme : {"https:", "http:"})
        if (longLink.substr(0, scheme.size()) == scheme)
            return "kuzo:" + std::string(longLink.substr(scheme.size()));
    return "kuzo:" + std::string(longLink);
}

std::string shortLinkPage(std::string_view longLink, std::string_view browserLink) {
    // Escaped after the scheme is swapped, and once only: a second pass would turn "&amp;" into
    // "&amp;amp;".
    std::string app = htmlEscaped(appLinkOf(longLink));
    std::string web = htmlEscaped(longLink);
    // Without a browser link the whole paragraph is left out, not just its address.
    std::string play = browserLink.empty() ? std::string()
                                           : "<p><a href=\"" + htmlEscaped(browserLink) +
                                                 "\" style=\"font-size:1.6em\">Play in the "
                                                 "browser</a></p>";
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>KUZO Card Game "
           "Invite</title>"
           "</head><body style=\"font-family:sans-serif;text-align:center;margin-top:3em\">"
           "<h1>KUZO Card Game Invite</h1>"
           "<p><a href=\"" +
           app + "\" style=\"font-size:1.6em\">Open in Kuzo</a></p>" + play +
           "<p>Kuzo not installed here? The invitation: <a href=\"" + web + "\">" + web +
           "</a></p></body></html>\n";
}

}  // namespace backend

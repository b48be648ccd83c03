/*
 * Packs one sign-in's values into JSON for the trip to the provider and judges what comes back.
 * keptText() writes the record, and readKept() accepts it only when each field is present and has
 * the expected form. readReturn() sets the page's address against that record and sorts it into
 * one of the Return kinds; for a denial, outcomeOfDenial() turns the provider's error into an
 * outcome. Nothing here keeps state or talks to the browser.
 */
#include "platform/sign_in_return.h"

#include <cctype>
#include <nlohmann/json.hpp>

#include "platform/oidc_flow.h"

namespace engine::oidc {
namespace {

constexpr size_t kMaxSecret = 256;
constexpr size_t kMaxAddress = 2048;
constexpr size_t kMaxQuery = 512;

bool isBase64Url(std::string_view text) {
    if (text.empty() || text.size() > kMaxSecret) return false;
    for (char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
    return true;
}

// "google" passes and "Google" does not: capitals, spaces and dots are refused, as is an empty
// name.
bool isProviderName(std::string_view text) {
    if (text.empty() || text.size() > 64) return false;
    for (char c : text)
        if (!(c >= 'a' && c <= 'z') && !(c >= '0' && c <= '9') && c != '_' && c != '-')
            return false;
    return true;
}

// No "?" or "#" is allowed, because readReturn() compares the address with the page's, which comes
// without its query.
bool isWebAddress(std::string_view text) {
    return text.size() <= kMaxAddress &&
           (text.starts_with("https://") || text.starts_with("http://")) &&
           text.find_first_of(" \"<>\\#?") == std::string_view::npos;
}

// Put back into the address bar as it is: a query of printable characters that cannot
// leave it (no fragment, no quotes, no spaces).
bool isPageQuery(std::string_view text) {
    if (text.empty()) return true;
    if (text.size() > kMaxQuery || text[0] != '?') return false;
    // Bytes above 127 are refused whether char is signed (they are negative, so below a space) or
    // unsigned (they are above "~").
    for (char c : text)
        if (c <= ' ' || c > '~' || c == '#' || c == '"' || c == '<' || c == '>' || c == '\\')
            return false;
    return true;
}

// A missing key and a value of another type both give nullopt, so get() does not throw on a record
// like {"state": 5}.
std::optional<std::string> textOf(const nlohmann::json& record, const char* key) {
    auto found = record.find(key);
    if (found == record.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace

std::string keptText(const KeptSignIn& kept) {
    return nlohmann::json{{"provider", kept.provider},
                          {"state", kept.state},
                          {"nonce", kept.nonce},
                          {"verifier", kept.verifier},
                          {"redirectUri", kept.redirectUri},
                          {"pageQuery", kept.pageQuery}}
        .dump();
}

std::optional<KeptSignIn> readKept(std::string_view text) {
    if (text.size() > 8 * 1024) return std::nullopt;
    // With exceptions off, bad JSON comes back as a discarded value, which the next line catches.
    auto record = nlohmann::json::parse(text, nullptr, false);
    if (record.is_discarded() || !record.is_object()) return std::nullopt;
    auto provider = textOf(record, "provider"), state = textOf(record, "state"),
         nonce = textOf(record, "nonce"), verifier = textOf(record, "verifier"),
         redirectUri = textOf(record, "redirectUri"), pageQuery = textOf(record, "pageQuery");
    if (!provider || !state || !nonce || !verifier || !redirectUri || !pageQuery)
        return std::nullopt;
    if (!isProviderName(*provider) || !isBase64Url(*state) || !isBase64Url(*nonce) ||
        !isBase64Url(*verifier) || !isWebAddress(*redirectUri) || !isPageQuery(*pageQuery))
        return std::nullopt;
    return KeptSignIn{*provider, *state, *nonce, *verifier, *redirectUri, *pageQuery};
}

Return readReturn(std::string_view page, std::string_view query,
                  const std::optional<KeptSignIn>& kept) {
    if (query.starts_with('?')) query.remove_prefix(1);
    // "?room=5" or a lone "?state=x" is no answer and gives `none`; "?code=a&state=x" is one, and
    // without a kept record it is refused.
    bool answer = rawQueryValue(query, "state") &&
                  (rawQueryValue(query, "code") || rawQueryValue(query, "error"));
    if (!answer) return {};
    if (!kept || kept->redirectUri != page) return {Return::Kind::refused, {}, {}};
    // The state is checked by the desktop's own reading of a redirect; the path is already
    // the page's, so only the query is left to read.
    Redirect redirect = readRedirect("/?" + std::string(query), "/", kept->state);
    switch (redirect.kind) {
        case Redirect::Kind::code:
            return {Return::Kind::code, std::move(redirect.code), {}};
        case Redirect::Kind::denied:
            return {Return::Kind::denied, {}, std::move(redirect.error)};
        case Redirect::Kind::foreign:
            break;
    }
    return {Return::Kind::refused, {}, {}};
}

SignInOutcome outcomeOfDenial(std::string_view error) {
    SignInOutcome outcome;
    if (error == "access_denied") {
        outcome.kind = SignInOutcome::Kind::cancelled;
        return outcome;
    }
    outcome.kind = SignInOutcome::Kind::failed;
    outcome.status = "NetworkError";
    // The text comes from the address and goes to the status line and the log, so it is cut to 64
    // characters, and what is not a letter, a digit or "_" becomes a space: "bad<b>" turns into
    // "bad b ".
    std::string shown(error.substr(0, 64));
    for (char& c : shown)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') c = ' ';
    outcome.error = "the sign-in provider answered " + (shown.empty() ? "an error" : shown);
    return outcome;
}

}  // namespace engine::oidc

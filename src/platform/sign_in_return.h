// The browser's sign-in sends the tab to the provider, and the provider sends it back to a
// new page at /play. What the sign-in keeps for the way back (in the tab's session storage),
// and how the new page reads the address it came back to, as pure functions: the page itself
// only moves texts between these and the browser (sign_in_web.cpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/sign_in.h"

namespace engine::oidc {

// One sign-in's secrets while the provider has the tab, and the query the page was opened
// with (an invitation's room and level), put back when it returns. Kept per tab and used
// once: a verifier is good for one code.
struct KeptSignIn {
    std::string provider;
    std::string state;
    std::string nonce;
    std::string verifier;
    std::string redirectUri;  // as sent with the authorization request
    std::string pageQuery;    // "" or "?..." as the page had it
};
std::string keptText(const KeptSignIn& kept);
// nullopt unless the text is a whole record of plain values (the storage is the browser's,
// and what comes out of it is read as outside input).
std::optional<KeptSignIn> readKept(std::string_view text);

// What the page's address says when it opens.
struct Return {
    enum class Kind {
        none,     // not a provider's answer: the page opens as always
        refused,  // an answer to no sign-in of this tab (none kept, another state, another
                  // page): nothing is exchanged, whoever made the address
        code,     // the provider's code for the kept sign-in
        denied,   // the provider's error for the kept sign-in
    };
    Kind kind = Kind::none;
    std::string code;
    std::string error;
};
// `page` is the page's address without its query (origin and path), `query` its query with
// or without the "?". A return matches when its state is the kept one and the kept redirect
// is this page.
Return readReturn(std::string_view page, std::string_view query,
                  const std::optional<KeptSignIn>& kept);

// The outcome of a provider's error: the player's own "access_denied" is a cancellation,
// anything else a failure of the provider.
SignInOutcome outcomeOfDenial(std::string_view error);

}  // namespace engine::oidc

// Signing a simulated player in for real: at a local identity provider (kuzo-local-id, or
// any provider whose authorize page signs in the account a `name` parameter names), by the
// game's own desktop flow (discovery, authorization code with PKCE S256, the code exchanged
// at the token endpoint) without a browser: the authorize answer's redirect is read instead
// of followed. The ID token is then the backend's to check at registration.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/random_source.h"
#include "platform/web_client.h"

namespace card::kuzo::quelmar::sim {

// One request, answered before it returns: a GET (download) when `body` is empty and
// `get` is set, else a POST that does not follow a redirect.
using BlockingRequest = std::function<engine::WebResponse(
    const std::string& url, engine::WebHeaders headers, const std::string& body, bool get)>;

struct LocalSignIn {
    std::string issuer;
    std::string clientId;
};

struct SignedIn {
    std::optional<std::string> idToken;
    // The token's "sub", read without a check (the backend checks the token): it names
    // the account the registration must claim.
    std::string subject;
    std::string error;  // without a token: which step failed, for the log
};

SignedIn signInAs(const BlockingRequest& request, const LocalSignIn& provider,
                  const std::string& name, engine::RandomSource& random);

}  // namespace card::kuzo::quelmar::sim

// The sign-in on this machine: each provider an OpenID Connect provider, signed into by the
// standard desktop flow (RFC 8252). A worker thread per sign-in:
//   1. reads the provider's discovery document;
//   2. listens on 127.0.0.1, a free port, for the redirect;
//   3. opens the authorization address in the system browser (xdg-open, which runs $BROWSER
//      when it is set), with PKCE S256, a random state and a random nonce;
//   4. takes the code from the redirect whose state matches, answers the browser with a
//      short page, exchanges the code (with the PKCE verifier) at the token endpoint;
//   5. checks the ID token: RS256 signature by the provider's published keys, issuer,
//      audience = client id, expiry, nonce.
// The outcome waits for poll() on the main thread. In the browser the same class sends the
// tab itself to the provider and finishes on the page that comes back (sign_in_web.cpp).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/oidc_flow.h"
#include "platform/sign_in.h"

namespace engine {

struct OidcSignInOptions {
    std::vector<oidc::Provider> providers;
    std::string browserCommand = "xdg-open";
    // How long the browser may take before the sign-in counts as cancelled.
    std::chrono::seconds answerTimeout{300};
};

class OidcSignIn final : public SignInService {
  public:
    explicit OidcSignIn(OidcSignInOptions options);
    ~OidcSignIn() override;  // ends a sign-in under way and waits for its thread

    bool hasProvider(const std::string& provider) const override;
    void signIn(const std::string& provider, SignInDone done) override;
    void poll() override;
    // In the browser: the sign-in its page came back from. The desktop's runs within one run
    // of the game and never resumes.
    std::string resumingProvider() const override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace engine

// The sign-in in the browser. The page would sign in by redirecting to the provider and
// back to /play; until it does, a sign-in fails at once and says so, and the player plays
// as a guest, as a desktop without a configured provider does.
#include <deque>

#include "platform/sign_in_oidc.h"

namespace engine {

SignInService::~SignInService() = default;

struct OidcSignIn::Impl {
    OidcSignInOptions options;
    std::deque<std::pair<SignInDone, SignInOutcome>> finished;
};

OidcSignIn::OidcSignIn(OidcSignInOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
}

OidcSignIn::~OidcSignIn() = default;

bool OidcSignIn::hasProvider(const std::string& provider) const {
    for (const oidc::Provider& p : impl_->options.providers)
        if (p.name == provider) return true;
    return false;
}

void OidcSignIn::signIn(const std::string& provider, SignInDone done) {
    SignInOutcome outcome;
    outcome.kind = SignInOutcome::Kind::failed;
    outcome.status = "DeveloperError";
    outcome.error = hasProvider(provider) ? "signing in is not available in the browser yet"
                                          : "no sign-in provider " + provider + " configured";
    impl_->finished.emplace_back(std::move(done), std::move(outcome));
}

void OidcSignIn::poll() {
    std::deque<std::pair<SignInDone, SignInOutcome>> ready;
    ready.swap(impl_->finished);
    for (auto& [done, outcome] : ready)
        if (done) done(std::move(outcome));
}

}  // namespace engine

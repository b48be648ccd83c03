// Signing in with an identity provider. On a phone an SDK per provider does this; here one
// layer of our own stands in: each provider is an OpenID Connect provider the desktop signs
// into through the system browser (sign_in_oidc.h).
#pragma once

#include <functional>
#include <string>

namespace engine {

struct SignedInUser {
    std::string provider;     // the provider's name, e.g. "google"
    std::string accountId;    // provider + ":" + the token's subject: unique across providers
    std::string displayName;  // the token's "name" (may be empty)
    std::string pictureUrl;   // the token's "picture" (may be empty)
    std::string idToken;      // the verified ID token, for the backend's registration
};

struct SignInOutcome {
    enum class Kind { signedIn, cancelled, failed };
    Kind kind = Kind::failed;
    SignedInUser user;  // when signedIn
    std::string error;  // when failed: a short description for the status line and the log
    // When failed, its kind: "NetworkError" (the provider cannot be reached or answers
    // nothing usable), "DeveloperError" (not configured, no browser) or "InvalidAccount"
    // (the ID token did not pass its checks).
    std::string status;
};

inline SignInOutcome signInFailed(std::string status, std::string error) {
    SignInOutcome outcome;
    outcome.kind = SignInOutcome::Kind::failed;
    outcome.status = std::move(status);
    outcome.error = std::move(error);
    return outcome;
}

inline SignInOutcome signInCancelled() {
    SignInOutcome outcome;
    outcome.kind = SignInOutcome::Kind::cancelled;
    return outcome;
}

using SignInDone = std::function<void(SignInOutcome)>;

class SignInService {
  public:
    virtual ~SignInService();
    // True when a provider of this name is configured.
    virtual bool hasProvider(const std::string& provider) const = 0;
    // Starts signing in. `done` runs once, on the main thread (in poll()), whatever the
    // outcome; an unknown provider fails there too. A new sign-in ends one still under way,
    // which then completes as cancelled.
    virtual void signIn(const std::string& provider, SignInDone done) = 0;
    // Hands finished outcomes to their `done`; called once per frame by the engine.
    virtual void poll() = 0;
    // The provider of a sign-in that began before this run of the game and ends in it (the
    // browser's goes to the provider's page and comes back to a new one); empty when there
    // is none. The sign-in screen then calls signIn() with it, which awaits that sign-in's
    // outcome instead of starting another.
    virtual std::string resumingProvider() const = 0;
};

}  // namespace engine

// Whole sign-ins: xdg-open starts the stand-in browser named by $BROWSER, which follows the
// provider's redirect to the loopback listener; the provider is the test's own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "platform/sign_in_oidc.h"
#include "tests/support/test_provider.h"

namespace engine {
namespace {

using kuzo::testing::ProviderMode;
using kuzo::testing::TestProvider;

// Built on first use and shared by every test in this program, so all providers sign with the same
// identity, and the key set used to check a token belongs to the provider that issued it.
const kuzo::testing::TestIdentity& providerKey() {
    static const kuzo::testing::TestIdentity identity;
    return identity;
}

class SignInTest : public ::testing::Test {
  protected:
    // The last argument overwrites a BROWSER already set in the environment, so the tests do not
    // depend on the desktop they run on.
    void SetUp() override { ::setenv("BROWSER", KUZO_STAND_IN_BROWSER, 1); }

    OidcSignInOptions optionsFor(const std::string& issuer) {
        OidcSignInOptions options;
        // Only the name google is configured, pointing at the given issuer. Tests rely on this
        // when they ask for facebook as a provider that is not there.
        options.providers = {{"google", issuer, TestProvider::kClientId}};
        // Shorter than the 40 seconds signInWith polls, so when no answer comes the service has
        // time to report its own timeout before the helper gives up.
        options.answerTimeout = std::chrono::seconds(30);
        return options;
    }

    // Signs in and polls until the outcome is in (bounded).
    SignInOutcome signInWith(OidcSignIn& service, const std::string& provider = "google") {
        std::optional<SignInOutcome> outcome;
        // The outcome arrives through this callback, which writes to the local above. The loop
        // checks that local before its first poll, so an outcome delivered from inside signIn ends
        // the wait without polling.
        service.signIn(provider, [&](SignInOutcome o) { outcome = std::move(o); });
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        while (!outcome && std::chrono::steady_clock::now() < deadline) {
            service.poll();
            // Sleeps only while there is no outcome, to keep the wait from spinning on a processor
            // core.
            if (!outcome) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // ADD_FAILURE is used because the ASSERT macros return without a value and so cannot be
        // used in a function that returns one. The default outcome then lets the calling test go
        // on to its own checks.
        if (!outcome) ADD_FAILURE() << "no outcome";
        return outcome.value_or(SignInOutcome{});
    }
};

TEST_F(SignInTest, ASignInYieldsTheVerifiedAccountNameAndPicture) {
    TestProvider provider(providerKey(), "u-42");
    OidcSignIn service(optionsFor(provider.issuer()));
    EXPECT_TRUE(service.hasProvider("google"));
    EXPECT_FALSE(service.hasProvider("facebook"));
    SignInOutcome outcome = signInWith(service);
    ASSERT_EQ(outcome.kind, SignInOutcome::Kind::signedIn) << outcome.error;
    EXPECT_EQ(outcome.user.accountId, "google:u-42");
    EXPECT_EQ(outcome.user.displayName, "Name u-42");
    EXPECT_EQ(outcome.user.pictureUrl, "http://127.0.0.1/p/u-42.png");
    // Verifies the returned token a second time, outside the service, with the provider's public
    // keys, issuer and client id. This shows that the caller receives the complete signed token
    // and not just the fields read from it.
    auto verified =
        idtoken::verify(outcome.user.idToken, {*idtoken::parseKeySet(providerKey().keySet())},
                        {provider.issuer(), TestProvider::kClientId, {}, 0});
    EXPECT_TRUE(verified.ok());
    // A second sign-in goes through again (a fresh code, state, nonce and verifier).
    provider.setSubject("u-43");
    // The same service is used again without being rebuilt. The count of two below means one token
    // per sign-in, so the second account did not come from an earlier token.
    EXPECT_EQ(signInWith(service).user.accountId, "google:u-43");
    EXPECT_EQ(provider.tokensIssued(), 2);
}

TEST_F(SignInTest, EveryWayASignInGoesWrongEndsWithoutAnAccount) {
    struct Case {
        const char* what;
        ProviderMode mode;
        SignInOutcome::Kind kind;
        const char* error;
    };
    // The three bad tokens are each refused with an error of their own, which shows which check
    // stopped them. A cancellation is not an error and leaves the text empty.
    const Case cases[] = {
        {"the user cancels", ProviderMode::cancel, SignInOutcome::Kind::cancelled, ""},
        {"a token for another request", ProviderMode::wrongNonce, SignInOutcome::Kind::failed,
         "ID token nonce does not match"},
        {"an expired token", ProviderMode::expired, SignInOutcome::Kind::failed,
         "ID token expired"},
        {"a broken signature", ProviderMode::badSignature, SignInOutcome::Kind::failed,
         "ID token signature does not verify"},
    };
    // Provider and service are shared by all cases, so each case after the first also shows that a
    // sign-in which ended badly does not block the next.
    TestProvider provider(providerKey());
    OidcSignIn service(optionsFor(provider.issuer()));
    for (const Case& c : cases) {
        provider.setMode(c.mode);
        SignInOutcome outcome = signInWith(service);
        EXPECT_EQ(outcome.kind, c.kind) << c.what << ": " << outcome.error;
        EXPECT_EQ(outcome.error, c.error) << c.what;
        // A refused token must not leak its subject into the outcome: a caller that looked only at
        // the account id would take the user as signed in.
        EXPECT_TRUE(outcome.user.accountId.empty()) << c.what;
    }
}

TEST_F(SignInTest, AProviderThatIsDownOrUnknownFailsAtOnce) {
    // Declared outside the block because the address has to outlive the provider that chose it.
    std::string issuer;
    {
        TestProvider provider(providerKey());
        issuer = provider.issuer();
    }  // gone: nothing listens on its port any more
    OidcSignIn service(optionsFor(issuer));
    SignInOutcome down = signInWith(service);
    EXPECT_EQ(down.kind, SignInOutcome::Kind::failed);
    EXPECT_EQ(down.error, "the sign-in provider cannot be reached");
    // An unconfigured name ends in an outcome too, through the same callback, and its error
    // repeats the name asked for.
    SignInOutcome unknown = signInWith(service, "facebook");
    EXPECT_EQ(unknown.kind, SignInOutcome::Kind::failed);
    EXPECT_EQ(unknown.error, "no sign-in provider facebook configured");
}

TEST_F(SignInTest, WithoutABrowserTheSignInFails) {
    TestProvider provider(providerKey());
    OidcSignInOptions options = optionsFor(provider.issuer());
    // Replaces the default command with a path that does not exist, so starting the browser fails.
    options.browserCommand = "/nonexistent/browser";
    OidcSignIn service(options);
    SignInOutcome outcome = signInWith(service);
    EXPECT_EQ(outcome.kind, SignInOutcome::Kind::failed);
    EXPECT_EQ(outcome.error, "cannot open a web browser");
    // No token was issued, so the attempt ended before the code exchange.
    EXPECT_EQ(provider.tokensIssued(), 0);
}

}  // namespace
}  // namespace engine

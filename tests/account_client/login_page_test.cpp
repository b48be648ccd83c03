// The sign-in screen end to end: its controls sign in through xdg-open, a stand-in browser
// ($BROWSER) and OpenID providers run by the test, the player registers at a real backend
// that trusts those providers, and the level screen opens.
#include "account/login_page.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "frontend/login_scene.h"
#include "platform/components.h"
#include "platform/sign_in_oidc.h"
#include "services/backend/http_fetch.h"
#include "tests/account_client/client_harness.h"
#include "tests/account_client/held_server.h"
#include "tests/support/test_provider.h"

namespace client::testing {
namespace {

using kuzo::testing::ProviderMode;
using kuzo::testing::TestProvider;

// One identity serves the fixture's two providers and the stranger provider in the last test.
// Sharing it means that a provider the backend refuses differs in its issuer, not in its key. The
// local static is built on the first call.
const kuzo::testing::TestIdentity& providerKey() {
    static const kuzo::testing::TestIdentity identity;
    return identity;
}

// Runs the login page against two providers. Client and backend are given the same issuer and
// client id for each, so a token from either is accepted on both sides. Tests act through page_
// and then wait on a scene name, a label or a log line.
class LoginPageTest : public ClientHarness {
  protected:
    // Both constructed before SetUp, so that the backend can trust them.
    TestProvider social_{providerKey(), "s-1"};
    TestProvider google_{providerKey(), "g-1"};

    // The backend's trust list. It has to match the list SetUp gives the client: a provider
    // missing here can still sign a player in, but the registration that follows is refused, as
    // the last test shows.
    std::unique_ptr<backend::IdentityCheck> makeIdentities() const override {
        return std::make_unique<backend::IdentityCheck>(
            std::vector<backend::TrustedProvider>{
                {"facebook", social_.issuer(), TestProvider::kClientId},
                {"google", google_.issuer(), TestProvider::kClientId}},
            backend::httpGet);
    }

    void SetUp() override {
        ClientHarness::SetUp();
        ::setenv("BROWSER", KUZO_STAND_IN_BROWSER, 1);
        engine::OidcSignInOptions options;
        options.providers = {{"facebook", social_.issuer(), TestProvider::kClientId},
                             {"google", google_.issuer(), TestProvider::kClientId}};
        // The engine gets a raw pointer while signIn_ keeps ownership, so replacing signIn_ needs
        // another provide call.
        signIn_ = std::make_unique<engine::OidcSignIn>(options);
        engine_.provide<engine::SignInService>(signIn_.get());
        // The lambda looks signIn_ up through this on each call, so a service put there later is
        // polled without adding a second poller.
        engine_.addPoller([this] { signIn_->poll(); });
        config_.backendBaseUrl = origin_;
        engine_.registerScene("loginPage", frontend::buildLoginPage);
        // An empty scene is enough here, as the tests just read its name.
        engine_.registerScene("levelSelectPage", [](engine::Scene&) {});
        // Comes last because the page should open with the service, the backend address and the
        // scenes in place.
        reopen();
    }

    // Opens a new page and points page_ at it. Call it again after the level screen has opened,
    // since the old page_ belongs to a scene that was left.
    void reopen() {
        engine_.openScene("loginPage");
        engine_.frame(1.0 / 60.0);
        page_ = engine_.scene()->root().find("loginPage")->get<loginPage>();
        ASSERT_TRUE(page_);
    }

    // The page closes while signIn_ and both providers still exist; members are destroyed after
    // TearDown returns.
    void TearDown() override {
        engine_.openScene("other");
        engine_.frame(1.0 / 60.0);
        ClientHarness::TearDown();
    }

    // "(none)" marks a missing object and keeps it apart from an empty label. A wait for non-empty
    // text therefore ends on a missing object too, and the comparison after it fails with a
    // readable value. The named object must carry a TextLabel.
    std::string text(const char* name) {
        auto* object = engine_.scene()->root().find(std::string("loginPage/") + name);
        return object ? object->get<engine::TextLabel>()->text : std::string("(none)");
    }
    // False for a missing object as well as for one that is switched off.
    bool shown(const char* name) {
        auto* object = engine_.scene()->root().find(std::string("loginPage/") + name);
        return object && object->activeSelf();
    }
    bool nothingStored() {
        return !settings_.hasKey("fb_id") && !settings_.hasKey("displayName") &&
               !settings_.hasKey("picUrl") &&
               credentials_.get(engine::Credentials::sessionTokenKey).empty();
    }

    std::unique_ptr<engine::OidcSignIn> signIn_;
    loginPage* page_ = nullptr;
};

TEST_F(LoginPageTest, GoogleSignInWelcomesStoresRegistersAndOpensTheLevelScreen) {
    EXPECT_FALSE(shown("playerName"));
    EXPECT_FALSE(shown("profilePic"));
    EXPECT_FALSE(shown("loader"));
    page_->OnSignIn();
    // The scene changes after the registration is answered, so the checks below need no further
    // waiting.
    ASSERT_TRUE(runUntil([&] { return engine_.sceneName() == "levelSelectPage"; }));
    const std::string picture = "http://127.0.0.1/p/g-1.png";
    EXPECT_EQ(settings_.getText("fb_id"), "google:g-1");
    EXPECT_EQ(settings_.getText("displayName"), "Name g-1");
    EXPECT_EQ(settings_.getText("picUrl"), picture);
    ASSERT_TRUE(store_->findPlayer("google:g-1"));
    EXPECT_EQ(store_->findPlayer("google:g-1")->name, "Name g-1");
    // The session token the backend answered with now lets this player write its record.
    std::string session = credentials_.get(engine::Credentials::sessionTokenKey);
    ASSERT_FALSE(session.empty());
    EXPECT_EQ(sessions_->playerOf(session, backend::testing::secondsNow()), "google:g-1");
    // With the token that renews it once it has ended.
    EXPECT_FALSE(credentials_.get(engine::Credentials::renewalTokenKey).empty());
}

TEST_F(LoginPageTest, TheWelcomeLineAndNameShowWhileTheRegistrationIsUnderWay) {
    // Holding the answer back freezes the moment between sign-in and registration, so the labels
    // can be checked without a race.
    HeldServer slowBackend("{\"statusCode\":200,\"message\":\"player registered\"}");
    config_.backendBaseUrl = slowBackend.origin();
    reopen();
    page_->OnSignIn();
    ASSERT_TRUE(runUntil([&] { return !text("infoText").empty(); }));
    // The line is put together from the name, "!", the picture address, "<>" and the id with its
    // provider prefix.
    EXPECT_EQ(text("infoText"), "Welcome: Name g-1!http://127.0.0.1/p/g-1.png<>google:g-1");
    EXPECT_TRUE(shown("playerName"));
    EXPECT_EQ(text("playerName"), "Name g-1");
    EXPECT_EQ(engine_.sceneName(), "loginPage");  // until the registration is answered
    slowBackend.release();
    ASSERT_TRUE(runUntil([&] { return engine_.sceneName() == "levelSelectPage"; }));
    // That backend handed out no session token: none is stored.
    EXPECT_TRUE(credentials_.get(engine::Credentials::sessionTokenKey).empty());
}

TEST_F(LoginPageTest, SocialSignInShowsTheNameAndRegistersUnderItsOwnPrefix) {
    page_->fbLogin();
    // No frame runs between fbLogin and these two checks, so the button and loader must switch
    // inside the call itself.
    EXPECT_FALSE(shown("fbBtn"));
    EXPECT_TRUE(shown("loader"));
    ASSERT_TRUE(runUntil([&] { return engine_.sceneName() == "levelSelectPage"; }));
    EXPECT_TRUE(logged("fbName: Name s-1"));
    EXPECT_EQ(settings_.getText("fb_id"), "facebook:s-1");
    EXPECT_TRUE(store_->findPlayer("facebook:s-1"));
    // The stored id is the provider's name, a colon and the subject, so the same subject under the
    // other prefix would be another player.
    EXPECT_FALSE(store_->findPlayer("google:s-1"));
}

// On the device the second account overwrites the first, settings and session token alike, while
// the backend keeps both players.
TEST_F(LoginPageTest, ASecondSignInWithTheOtherProviderReplacesTheAccount) {
    page_->OnSignIn();
    ASSERT_TRUE(runUntil([&] { return engine_.sceneName() == "levelSelectPage"; }));
    std::string googleSession = credentials_.get(engine::Credentials::sessionTokenKey);
    reopen();
    page_->fbLogin();
    ASSERT_TRUE(runUntil([&] { return engine_.sceneName() == "levelSelectPage"; }));
    EXPECT_EQ(settings_.getText("fb_id"), "facebook:s-1");
    EXPECT_EQ(settings_.getText("displayName"), "Name s-1");
    EXPECT_EQ(settings_.getText("picUrl"), "http://127.0.0.1/p/s-1.png");
    EXPECT_TRUE(store_->findPlayer("google:g-1"));
    EXPECT_TRUE(store_->findPlayer("facebook:s-1"));
    std::string socialSession = credentials_.get(engine::Credentials::sessionTokenKey);
    EXPECT_NE(socialSession, googleSession);
    EXPECT_EQ(sessions_->playerOf(socialSession, backend::testing::secondsNow()), "facebook:s-1");
}

TEST_F(LoginPageTest, CancelledOrFailedSignInsStoreNothingAndSayWhy) {
    struct Case {
        const char* what;
        TestProvider* provider;
        ProviderMode mode;
        bool social;
        const char* infoText;  // Google's status line; the social login only logs
    };
    const Case cases[] = {
        {"google cancelled", &google_, ProviderMode::cancel, false, "Canceled"},
        {"google expired token", &google_, ProviderMode::expired, false,
         "Got Error: InvalidAccount ID token expired"},
        {"google token for another request", &google_, ProviderMode::wrongNonce, false,
         "Got Error: InvalidAccount ID token nonce does not match"},
        {"social cancelled", &social_, ProviderMode::cancel, true, ""},
        {"social bad signature", &social_, ProviderMode::badSignature, true, ""},
    };
    for (const Case& c : cases) {
        c.provider->setMode(c.mode);
        // Clears the message of the case before, as the wait below ends on the first non-empty
        // text.
        page_->AddStatusText("");
        // Log lines pile up over the cases, so the social wait looks for one more line than there
        // was before. The bad signature case waits for the same line: on this path a failure is
        // logged like a cancellation.
        size_t cancelledLines = linesStartingWith("User cancelled login").size();
        if (c.social) {
            page_->fbLogin();
            ASSERT_TRUE(runUntil([&] {
                return linesStartingWith("User cancelled login").size() > cancelledLines;
            })) << c.what;
            EXPECT_TRUE(shown("fbBtn")) << c.what;
            EXPECT_FALSE(shown("loader")) << c.what;
        } else {
            page_->OnSignIn();
            ASSERT_TRUE(runUntil([&] { return !text("infoText").empty(); })) << c.what;
            EXPECT_EQ(text("infoText"), c.infoText) << c.what;
        }
        EXPECT_EQ(engine_.sceneName(), "loginPage") << c.what;
        // Storage is not cleared between cases, so something left by an earlier one would show up
        // here as well.
        EXPECT_TRUE(nothingStored()) << c.what;
        c.provider->setMode(ProviderMode::normal);
    }
    EXPECT_EQ(store_->rank("google:g-1", 1), std::nullopt);
}

TEST_F(LoginPageTest, AProviderThatIsDownIsReportedAndTheScreenStays) {
    // Stopped before the button is pressed, so the sign-in fails on reaching the provider and no
    // token is involved.
    google_.stop();
    page_->OnSignIn();
    ASSERT_TRUE(runUntil([&] { return !text("infoText").empty(); }));
    EXPECT_EQ(text("infoText"), "Got Error: NetworkError the sign-in provider cannot be reached");
    EXPECT_TRUE(nothingStored());
}

TEST_F(LoginPageTest, RegistrationRefusedStillOpensTheLevelScreenWithoutASession) {
    // The backend does not trust this provider: the sign-in works, the registration not.
    TestProvider stranger(providerKey(), "x-1");
    engine::OidcSignInOptions options;
    // The entry is still named "google", which gives the id its usual prefix; its issuer, however,
    // is not in the list from makeIdentities.
    options.providers = {{"google", stranger.issuer(), TestProvider::kClientId}};
    // The assignment destroys the service the engine points to, so provide must follow before the
    // next frame.
    signIn_ = std::make_unique<engine::OidcSignIn>(options);
    engine_.provide<engine::SignInService>(signIn_.get());
    page_->OnSignIn();
    ASSERT_TRUE(runUntil([&] { return engine_.sceneName() == "levelSelectPage"; }));
    // The identity is stored on the device even though the backend turned the registration down.
    EXPECT_EQ(settings_.getText("fb_id"), "google:x-1");
    EXPECT_FALSE(store_->findPlayer("google:x-1"));
    EXPECT_TRUE(credentials_.get(engine::Credentials::sessionTokenKey).empty());
    EXPECT_FALSE(linesStartingWith("WWW Error: HTTP/1.1 401").empty());
}

}  // namespace
}  // namespace client::testing

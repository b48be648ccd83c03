/*
 * Takes the player from sign-in to a registered account and on to the level selection. fbLogin and
 * OnSignIn both start awaitSignIn, which hands the outcome to the handler of its provider. On
 * success the handler puts the identifier and name in the settings store and the ID token in
 * idToken_, then starts two independent tasks, createUser and getFBPicture. createUser takes no
 * arguments and reads those values back, so they must be stored before it starts.
 */
#include "account/login_page.h"

#include "account/backend_call.h"
#include "account/profile_picture.h"
#include "account/server_manager.h"
#include "account/sign_in_rules.h"
#include "platform/client_config.h"
#include "platform/components.h"
#include "platform/credentials.h"
#include "platform/deep_links.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/settings_store.h"

namespace {

void setShown(const engine::Handle& object, bool shown) {
    if (object) object->setActive(shown);
}

void setText(const engine::Handle& object, const std::string& text) {
    if (!object) return;
    if (auto* label = object->get<engine::TextLabel>()) label->text = text;
}

}  // namespace

void loginPage::start() {
    if (webClientId.empty())
        webClientId = engine().require<engine::ClientConfig>().googleWebClientId;
    InitCallback();
    // The app-services check: only logged when it fails; nothing else depends on it.
    auto* links = engine().service<engine::DeepLinkService>();
    std::string status = links ? links->status() : "unavailable";
    if (status != "available")
        engine::logError("Could not resolve all app-services dependencies: " + status);
}

void loginPage::onShow() {
    // Only the first showing resets the widgets and resumes a sign-in; a later one leaves the
    // name, picture and loader as they are.
    if (shownOnce_) return;
    shownOnce_ = true;
    setShown(profilePic, false);
    setShown(playerName, false);
    setShown(loader, false);
    resumeSignIn();
}

void loginPage::resumeSignIn() {
    auto* service = engine().service<engine::SignInService>();
    const std::string provider = service ? service->resumingProvider() : "";
    // A resumed sign-in enters by the same method as a fresh one, so the widgets and the outcome
    // are handled alike. A name that matches neither provider starts nothing.
    if (provider == socialProvider)
        fbLogin();
    else if (provider == googleProvider)
        OnSignIn();
}

void loginPage::InitCallback() {
    if (!engine().service<engine::SignInService>())
        engine::logWarn("the sign-in service failed to initialise");
}

void loginPage::isGameShown(bool shown) {
    // Hiding the game sets the time scale to 0; showing it sets 1, not whatever scale was in force
    // before.
    engine().clock().setTimeScale(shown ? 1.0f : 0.0f);
}

void loginPage::openScene(const std::string& sceneName) {
    engine().openScene(sceneName);
}

void loginPage::AddStatusText(const std::string& val) {
    setText(infoText, val);
}

void loginPage::fbLogin() {
    auto* service = engine().service<engine::SignInService>();
    engine::logInfo("signing in with the scopes openid, profile");
    setShown(fbBtn, false);
    setShown(loader, true);
    // awaitSignIn requires the service, so without one the handler is called directly with an
    // empty outcome.
    if (!service) {
        AuthCallback({});
        return;
    }
    startTask(awaitSignIn(socialProvider));
}

// The provider is taken by value because it is read again after the co_await, when the caller's
// string may be gone.
engine::Task loginPage::awaitSignIn(std::string provider) {
    // Awaited by a task of the screen: when the screen goes first, the outcome is dropped.
    engine::Completion<engine::SignInOutcome> outcome;
    engine().require<engine::SignInService>().signIn(provider, outcome.setter());
    engine::SignInOutcome result = co_await outcome;
    if (provider == socialProvider)
        AuthCallback(std::move(result));
    else
        OnAuthenticationFinished(std::move(result));
}

void loginPage::AuthCallback(engine::SignInOutcome result) {
    // Cancelled and failed sign-ins end alike here: the button returns and the loader goes, so the
    // player can try again. Only an outcome with an error text adds a warning.
    if (result.kind != engine::SignInOutcome::Kind::signedIn) {
        if (!result.error.empty()) engine::logWarn(result.error);
        engine::logInfo(account::kCancelledLoginLine);
        setShown(fbBtn, true);
        setShown(loader, false);
        return;
    }
    const engine::SignedInUser& user = result.user;
    auto& store = engine().require<engine::SettingsStore>();
    engine::logInfo(user.accountId);
    // The identifier and the token are set before GetFacebookData is called, since that starts
    // createUser, which sends both.
    store.setText("fb_id", user.accountId);
    idToken_ = user.idToken;
    // The name comes with the token (where the social network's SDK asks for it apart).
    GetFacebookData(user.displayName);
    if (!user.pictureUrl.empty()) store.setText("picUrl", user.pictureUrl);
    startTask(getFBPicture(user.pictureUrl));
    engine::logInfo("granted: openid profile");
    engine::logInfo(user.accountId);
}

void loginPage::GetFacebookData(const std::string& name) {
    // Without a name nothing is registered; the picture still finishes the busy state.
    if (name.empty()) return;
    engine::logInfo("fbName: " + name);
    setText(playerName, name);
    setShown(playerName, true);
    engine().require<engine::SettingsStore>().setText("displayName", name);
    startTask(createUser());
}

void loginPage::OnSignIn() {
    auto* service = engine().service<engine::SignInService>();
    if (!service) {
        engine::SignInOutcome none;
        none.error = "no sign-in service";
        OnAuthenticationFinished(std::move(none));
        return;
    }
    startTask(awaitSignIn(googleProvider));
}

void loginPage::OnAuthenticationFinished(engine::SignInOutcome task) {
    // Failure and cancelling each leave early with just a status text, storing nothing; what
    // remains below is treated as signed in.
    if (task.kind == engine::SignInOutcome::Kind::failed) {
        AddStatusText(account::signInErrorText(task.status, task.error));
        return;
    }
    if (task.kind == engine::SignInOutcome::Kind::cancelled) {
        AddStatusText(account::kCancelledText);
        return;
    }
    const engine::SignedInUser& user = task.user;
    AddStatusText(account::welcomeText(user.displayName, user.pictureUrl, user.accountId));
    setText(playerName, user.displayName);
    setShown(playerName, true);
    auto& store = engine().require<engine::SettingsStore>();
    store.setText("displayName", user.displayName);
    store.setText("fb_id", user.accountId);
    // Without a picture address the stored one would be another account's: it goes, and
    // readers fall back to their defaults.
    if (user.pictureUrl.empty())
        store.deleteKey("picUrl");
    else
        store.setText("picUrl", user.pictureUrl);
    idToken_ = user.idToken;
    startTask(createUser());
    startTask(getFBPicture(user.pictureUrl));
}

// After a successful fbLogin this is the step that hides the loader, so the handlers start it even
// when the picture address is empty. The address is a copy, as the handler's user record does not
// outlive the handler.
engine::Task loginPage::getFBPicture(std::string picUrl) {
    engine::logInfo(picUrl);
    engine::WebResponse response = co_await account::downloadPicture(engine(), picUrl);
    account::showPicture(profilePic, account::pictureFrom(response));
    setShown(profilePic, true);
    setShown(loader, false);
}

std::string loginPage::baseUrl() const {
    auto* manager = server ? server->get<serverManager>() : nullptr;
    // The configured address is used when there is no server object, when it carries no
    // serverManager, or when the manager's own address is still empty.
    if (manager && !manager->baseUrl.empty()) return manager->baseUrl;
    return playersBaseUrl(engine().require<engine::ClientConfig>());
}

std::string loginPage::createUrl(const std::string& urlEnd, const account::Params& val) const {
    return account::createDataUrl(baseUrl(), urlEnd, val);
}

engine::Task loginPage::createUser() {
    // The identifier and name come from the settings store, so this registers whichever account
    // was stored last.
    const auto& store = engine().require<engine::SettingsStore>();
    std::string url =
        account::registrationUrl(baseUrl(), store.getText("fb_id"), store.getText("displayName"));
    engine::logInfo(url);
    engine::WebHeaders proof;
    // The header is left out when the sign-in gave no ID token, rather than sent empty.
    if (!idToken_.empty()) proof.emplace_back(account::kIdTokenHeader, idToken_);
    const auto& config = engine().require<engine::ClientConfig>();
    engine::WebResponse response = co_await account::sendBackendCall(
        engine().service<engine::WebClient>(), config.apiKey, url, std::move(proof));
    engine::logInfo(account::outcomeLine(response));
    // The backend's own session token: every later write carries it.
    std::string session = response.ok ? response.header(account::kSessionTokenHeader) : "";
    // The two tokens change as a pair, taken from the same answer. If the call failed or brought
    // no session token, neither stored token is touched.
    if (auto* credentials = engine().service<engine::Credentials>();
        credentials && !session.empty()) {
        credentials->set(engine::Credentials::sessionTokenKey, session);
        // A renewal token of an earlier account must not renew into it.
        const std::string renewal = response.header(account::kRenewalTokenHeader);
        if (renewal.empty())
            credentials->erase(engine::Credentials::renewalTokenKey);
        else
            credentials->set(engine::Credentials::renewalTokenKey, renewal);
    }
    // Reached whatever the outcome of the registration, so the player moves on even when the call
    // failed.
    engine().openScene("levelSelectPage");
}

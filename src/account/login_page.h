// loginPage: the sign-in screen. Two controls, each signing in with its provider (the
// social network's and Google's, both OpenID Connect providers on this machine, see
// platform/sign_in.h); the account identifier, display name and picture address are stored,
// the player is registered with the backend (with the provider's ID token, answered by a
// session token that later writes carry), and the level screen opens.
#pragma once

#include <string>

#include "account/backend_api.h"
#include "platform/controller.h"
#include "platform/sign_in.h"
#include "platform/task.h"

class loginPage : public engine::Controller {
  public:
    engine::Handle playerName;  // label: the signed-in name; hidden until a name is known
    engine::Handle profilePic;  // picture; hidden until it arrives
    engine::Handle fbBtn;       // the social-network control; hidden while its login runs
    engine::Handle loader;      // busy indicator of the social-network login
    engine::Handle server;      // holds the screen's serverManager
    engine::Handle infoText;    // status line of the Google sign-in
    std::string webClientId;    // the Google client id (set from the settings at start)

    // The screen's controls.
    void fbLogin();
    void OnSignIn();
    void openScene(const std::string& sceneName);
    void AddStatusText(const std::string& val);

    // Completion handlers of the sign-in service (run on the main thread).
    void InitCallback();
    void AuthCallback(engine::SignInOutcome result);
    void GetFacebookData(const std::string& name);
    void OnAuthenticationFinished(engine::SignInOutcome task);
    // While a provider's own screen covers the game, game time stands still.
    void isGameShown(bool shown);

    engine::Task getFBPicture(std::string picUrl);
    engine::Task createUser();
    std::string createUrl(const std::string& urlEnd, const account::Params& val) const;

    void start() override;
    void onShow() override;

    // The provider names of the two controls.
    static constexpr const char* socialProvider = "facebook";
    static constexpr const char* googleProvider = "google";

  private:
    // A sign-in that began before this run of the game (the browser's, which leaves the
    // page for the provider's) goes on as if its control had just been pressed.
    void resumeSignIn();
    engine::Task awaitSignIn(std::string provider);
    std::string baseUrl() const;
    bool shownOnce_ = false;
    std::string idToken_;  // of the latest sign-in, for the registration
};

// splashScreen: the start-up screen's controller. Each showing makes sure the stored
// collectables exist, clears a personal room left from an earlier run, refreshes the
// signed-in player's score and collectables from the backend and, after a fixed pause,
// opens the level screen (a player with a name) or the home screen. A received invitation
// link stores its room and level and opens the game at once.
#pragma once

#include <string>

#include "account/backend_api.h"
#include "platform/controller.h"
#include "platform/task.h"

class serverManager;

class splashScreen : public engine::Controller {
  public:
    engine::Handle server;    // holds the screen's serverManager
    engine::Handle infoText;  // a received link's address, or the deep-link failure
    // The fixed pause before the next screen, in game seconds.
    float pauseSeconds = 3;
    // A profile call that has not answered after this many real seconds counts as
    // failed, so that a backend that hangs never keeps the player on this screen.
    float profileTimeLimit = 5;

    void onShow() override;
    void start() override;
    void onHide() override;

    engine::Task openHomePage();
    engine::Task fetchProfile();
    engine::Task fetchCollectables();
    std::string createUrl(const std::string& urlEnd, const account::Params& val);
    void OnDynamicLink(const std::string& address);

  private:
    void startUpDecision();
    serverManager& manager() const;
    void showInfo(const std::string& text);
};

// menuPage: the menu popup with the sound switch and the ways to the level screen, the
// sign-in screen, the leaderboard, the profile and the achievements. Each shows its
// panel over the menu, or loads its scene.
#pragma once

#include "platform/controller.h"

class menuPage : public engine::Controller {
  public:
    engine::Handle soundBtn;      // the sound switch
    engine::Handle soundText;     // its caption
    engine::Handle loginPop;      // the sign-in prompt, for players without an account
    engine::Handle leaderBoard;   // the leaderboard panel
    engine::Handle profile;       // the profile panel
    engine::Handle achievements;  // the achievements screen
    // Whether sound is on. A menu that is shown learns it from the global volume, so that
    // its caption never contradicts what the player hears.
    bool soundOn = true;

    void onShow() override;

    void changeSoundStatus();
    void gotoLobby();
    void openLeaderBoard();
    void openLoginPage();
    void openProfile();
    void openAchievements();
    void close();

  private:
    void showSoundCaption();
};

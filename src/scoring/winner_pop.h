// The match winner popup `winnerPop`: both players' panels, the winner's in front, a
// burst, and the farewell: 1 s, the burst, 5 s, then the room is left and the rewarded
// video shown when it has loaded. Its back button returns to the start-up screen at once.
#pragma once

#include <functional>

#include "platform/controller.h"
#include "platform/game_object.h"
#include "platform/task.h"

namespace card::kuzo::quelmar {

class winnerPop : public engine::Controller {
  public:
    // The popup's own picture and name of each player (player 1 is the local player).
    engine::Handle player1Pic, player1Name, player2Pic, player2Name;
    // What the table shows, copied each time the popup is shown; optional.
    engine::Handle player1PicSource, player1Text, player2PicSource, player2Text;
    engine::Handle player1Group, player2Group;
    engine::Handle burst;

    // The match networking leaves the room (Launcher::leaveThisRoom); it then returns to
    // the start-up screen once the room is left. Unbound: logged.
    std::function<void()> leaveThisRoom;

    void onShow() override;
    // Loads the start-up screen, the scene "splashScreen".
    void backBtnClicked();

    bool farewellDone() const { return farewellDone_; }

  private:
    engine::Task farewell();
    void copyPlayers();

    bool requestedVideo_ = false;
    bool farewellDone_ = false;
};

}  // namespace card::kuzo::quelmar

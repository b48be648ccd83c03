// The match's end screen `winnerPop`: "You won" or "You lost", both players' pictures,
// names and points with the winner's panel in front (both slide in, the winner gets the
// burst), why the match ended, the medals it earned, and the rematch window.
//
// The window lasts the client's rematch setting (15 s by default), counted down on the
// screen. "Rematch" asks the other phone; when both have asked, the match networking
// starts the new match in the same room. "Back to levels" turns the rematch down and leaves
// at once. When the time runs out, the other turns it down or leaves, the screen says why
// ("No rematch", "Opponent left"), offers "Play again" (a new search at the same level),
// leaves the room and opens the level screen a few seconds later. A match the opponent
// ended by leaving has no rematch: its window only counts down to the level screen.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/controller.h"
#include "platform/game_object.h"
#include "platform/task.h"
#include "scoring/match_end_rules.h"

namespace card::kuzo::quelmar {

// How the match ended, from the local player's side; set by the score screen before it
// shows the popup.
struct MatchEnding {
    bool won = false;
    float points = 0;    // the local points at the end
    std::string reason;  // the last round's reason, or the opponent-left line
    std::vector<std::string> medals;
    bool rematchPossible = true;  // false when the opponent left the room
};

// What the popup asks of the match networking (Launcher); bound by the scene's wiring.
// Unbound ones are logged and skipped.
struct RematchLink {
    std::function<void()> ask;           // "rematch" with "ask"
    std::function<void()> decline;       // "rematch" with "no", then the level screen
    std::function<void()> playAgain;     // leaves the room and looks for a new opponent
    std::function<void()> leaveRoom;     // the window closed without a rematch
    std::function<void()> backToLevels;  // opens the level screen
    std::function<RematchSeen()> seen;
};

class winnerPop : public engine::Controller {
  public:
    // The popup's own picture, name and points of each player (player 1 is the local one).
    engine::Handle player1Pic, player1Name, player2Pic, player2Name;
    engine::Handle player1Points, player2Points;
    // What the match screen shows, copied each time the popup is shown; optional.
    engine::Handle player1PicSource, player1Text, player2PicSource, player2Text;
    engine::Handle player1Group, player2Group;
    engine::Handle burst;
    engine::Handle titleText, reasonText, medalsText, statusText;  // text labels
    engine::Handle rematchBtn, playAgainBtn, backBtn;

    RematchLink link;
    // The window's length; the client config's rematchSeconds replaces it on show.
    double windowSeconds = 15;
    // How long the reason of a closed window stays before the level screen opens.
    static constexpr double noticeSeconds = 3;
    // Where the two panels slide to, each on its side, the winner's overlapping in front.
    static constexpr float panelX = 215;

    void setEnding(MatchEnding ending);
    void onShow() override;

    void rematchClicked();
    // "Back to levels": no rematch, and the level screen at once.
    void backBtnClicked();
    void playAgainClicked();

    const MatchEnding& ending() const { return ending_; }
    bool windowClosed() const { return closed_; }

  private:
    engine::Task rematchWindow();
    engine::Task farewell();
    void copyPlayers();
    void showEnding();
    void closeWindow(const RematchSeen& seen);
    RematchSeen seen() const;
    std::string opponentName() const;

    MatchEnding ending_;
    bool requestedVideo_ = false;
    bool closed_ = false;
    bool gone_ = false;  // this phone left for another screen
};

}  // namespace card::kuzo::quelmar

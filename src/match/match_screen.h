// The match screen: the panel over the card table while the game scene looks for an
// opponent and introduces the two players. It starts matchmaking when the scene starts,
// shows the level, both names and pictures and the status texts of matchmaking, shows the
// points page, and then hides itself and lets the table lay out the deal. Shown once per
// match; later rounds go straight to the table.
#pragma once

#include <string>

#include "platform/controller.h"
#include "platform/game_object.h"
#include "platform/task.h"
#include "platform/web_client.h"

namespace card::kuzo::quelmar {

class Launcher;
class mainGame;

class matchScreen : public engine::Controller {
  public:
    // Screen objects, provided by the layout.
    engine::Handle launch;                    // carries Launcher
    engine::Handle gameScreen;                // carries mainGame
    engine::Handle player1Text, player2Text;  // the local player's and the opponent's name
    engine::Handle levelText;
    engine::Handle connectingOverlay;  // over the opponent's slot until both names are known
    engine::Handle playerName;         // the local player's display name
    engine::Handle profilePic, player1CardImg, userProfilePic;  // the local player's picture
    engine::Handle player2CardImg, oppProfilePic;               // the opponent's picture
    engine::Handle pointScreen;
    engine::Handle profileBtn;
    engine::Handle infoText;

    // Seconds of the start sequence: before the points page, and the page itself.
    static constexpr double introSeconds = 3;
    static constexpr double pointsSeconds = 5;
    // The longest a picture download may take; then the slot keeps its default picture.
    static constexpr double pictureSeconds = 5;

    void start() override;
    void onShow() override;
    // A table that was dealt some other way (a test, a phone seated without matchmaking)
    // is never left covered by this screen.
    void update() override;

    // The handshake is done: the local player's name first, the opponent's second, and
    // the opponent's picture address ("noUrl": none). Leads on to the start sequence.
    void updatePlayerName(const std::string& player1Name, const std::string& player2Name,
                          const std::string& url);
    void setPlayerNames(const std::string& first, const std::string& second);
    void setFirstPlayerName(const std::string& name);
    void setInfoText(const std::string& text);
    // Hides the screen without the introduction (a phone seated without matchmaking).
    void skipIntro();

    // Whether the start sequence has handed over to the table.
    bool dealt() const { return dealt_; }

  private:
    engine::Task getFBPicture(std::string url);
    engine::Task oppGetFBPicture(std::string url);
    engine::Task startGame();
    engine::WaitAwaiter pictureWait(const engine::Completion<engine::WebResponse>& done);

    Launcher* launcher() const;
    mainGame* table() const;

    bool sequenceStarted_ = false;
    bool dealt_ = false;
};

// Builds the match screen over the table (as the last child of `root`) and the no-room
// panel, and binds the launcher's match screen hooks to it.
matchScreen& buildMatchScreen(engine::GameObject& root, engine::GameObject& table,
                              Launcher& launcher);

}  // namespace card::kuzo::quelmar

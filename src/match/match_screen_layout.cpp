// The match screen: the level at the top, the local player's slot at the left and the
// opponent's at the right with "VS" between them, the status text at the bottom, the own
// display name and picture with the profile control at the top left, and the points page
// in the middle. The no-room panel sits above everything, hidden until matchmaking needs it.
#include "look/theme.h"
#include "match/launcher.h"
#include "match/match_screen.h"
#include "platform/components.h"
#include "platform/layout.h"
#include "scoring/score_page_layout.h"
#include "scoring/score_panels.h"

namespace card::kuzo::quelmar {
namespace {

using engine::Color;
using engine::GameObject;
using engine::Vec3;

using engine::place;
using look::button;
using look::label;

// A round avatar: the default icon on a disc; a downloaded picture replaces the disc.
GameObject& avatar(GameObject& parent, const std::string& name, Vec3 at, float side) {
    GameObject& disc = place(parent, name + "Disc", at, {side, side});
    auto& back = disc.add<engine::Image>("ui/disc");
    back.tint = Color{0.22f, 0.62f, 0.70f, 1};
    back.raycastTarget = false;
    GameObject& icon = place(disc, name + "Icon", {0, 0, 0}, {side * 0.55f, side * 0.55f});
    icon.add<engine::Image>("icon/user").raycastTarget = false;
    GameObject& picture = place(disc, name, {0, 0, 0}, {side, side});
    auto& image = picture.add<engine::Image>("ui/disc");
    image.tint = Color{1, 1, 1, 0};  // invisible until a bitmap arrives
    image.cornerRadius = side / 2;
    image.raycastTarget = false;
    return picture;
}

GameObject& addNoRoomPanel(GameObject& root, Launcher& launcher) {
    GameObject& panel = place(root, "noRoom", {0, 0, 0}, {1280, 720});
    panel.add<engine::Panel>(Color{0, 0, 0, 0.7f});
    place(panel, "box", {0, 0, 0}, {640, 300}).add<engine::Panel>(look::backgroundDark, 24);
    label(panel, "title", {0, 80, 0}, 560, "Room not found", 34, look::titleText)
        .get<engine::TextLabel>()
        ->bold = true;
    label(panel, "message", {0, 10, 0}, 560, "The game you were invited to has ended.", 22,
          look::softText);
    button(panel, "backBtn", {0, -90, 0}, {200, 60}, "OK", [&launcher] { launcher.gotoSplash(); });
    panel.setActive(false);
    return panel;
}

// Why the match cannot go on, over everything, with the way back to the level screen.
GameObject& addNoticePanel(GameObject& root, Launcher& launcher) {
    GameObject& panel = place(root, "matchNotice", {0, 0, 0}, {1280, 720});
    panel.add<engine::Panel>(Color{0, 0, 0, 0.7f});
    place(panel, "box", {0, 0, 0}, {680, 320}).add<engine::Panel>(look::backgroundDark, 24);
    label(panel, "title", {0, 90, 0}, 600, "", 34, look::titleText).get<engine::TextLabel>()->bold =
        true;
    label(panel, "message", {0, 15, 0}, 600, "", 22, look::softText);
    button(panel, "backBtn", {0, -95, 0}, {260, 60}, "Back to levels",
           [&launcher] { launcher.backToLevels(); });
    // Shown beside it only when nobody came and the program offers the computer.
    button(panel, "computerBtn", {150, -95, 0}, {280, 60}, "Play the computer", [&launcher] {
        launcher.playComputer();
    }).setActive(false);
    // Shown beside it only when the game server could not be reached.
    button(panel, "retryBtn", {150, -95, 0}, {260, 60}, "Try again", [&launcher] {
        launcher.retryConnection();
    }).setActive(false);
    panel.setActive(false);
    return panel;
}

}  // namespace

matchScreen& buildMatchScreen(GameObject& root, GameObject& table, Launcher& launcher) {
    GameObject& screen = place(root, "matchScreen", {0, 0, 0}, {1280, 720});
    screen.add<engine::Panel>(look::backgroundDark);
    auto& match = screen.add<matchScreen>();
    match.launch = &launcher.object();
    match.gameScreen = &table;

    match.levelText = &label(screen, "levelText", {0, 300, 0}, 400, "Level 3", 40, look::titleText);
    match.levelText->get<engine::TextLabel>()->bold = true;

    // The own profile at the top left.
    match.profilePic = &avatar(screen, "profilePic", {-560, 300, 0}, 70);
    match.playerName = &label(screen, "playerName", {-420, 300, 0}, 200, "", 22, look::softText);
    match.playerName->get<engine::TextLabel>()->align = engine::TextAlign::left;
    GameObject& profile = place(screen, "profileBtn", {-560, 300, 0}, {70, 70});
    profile.add<engine::Button>();
    match.profileBtn = &profile;

    // The two slots.
    match.player1CardImg = &avatar(screen, "player1CardImg", {-300, 40, 0}, 200);
    match.player1Text = &label(screen, "player1Text", {-300, -100, 0}, 360, "", 32, look::softText);
    match.player2CardImg = &avatar(screen, "player2CardImg", {300, 40, 0}, 200);
    match.player2Text = &label(screen, "player2Text", {300, -100, 0}, 360, "", 32, look::softText);
    label(screen, "versus", {0, 40, 0}, 120, "VS", 56, look::titleText)
        .get<engine::TextLabel>()
        ->bold = true;
    GameObject& overlay = place(screen, "connectingOverlay", {300, 40, 0}, {220, 220});
    overlay.add<engine::Panel>(Color{0, 0, 0, 0.55f}, 110);
    label(overlay, "dots", {0, 0, 0}, 200, "...", 48, look::softText);
    match.connectingOverlay = &overlay;

    // The second places of both pictures, beside the status line.
    match.userProfilePic = &avatar(screen, "userProfilePic", {-560, -300, 0}, 56);
    match.oppProfilePic = &avatar(screen, "oppProfilePic", {560, -300, 0}, 56);
    match.infoText = &label(screen, "infoText", {0, -300, 0}, 900, "", 22, look::softText);

    match.pointScreen = &buildPointPage(screen).object();

    // Offered to a phone that has waited alone for a while (the Launcher shows it).
    GameObject& computer = button(screen, "computerOffer", {0, -220, 0}, {420, 70},
                                  "PLAY THE COMPUTER", [&launcher] { launcher.playComputer(); });
    computer.setActive(false);
    launcher.computerOffer = &computer;

    GameObject& banner = place(root, "connectionBanner", {0, 320, 0}, {900, 56});
    banner.add<engine::Panel>(Color{0.55f, 0.12f, 0.1f, 0.92f}, 12);
    label(banner, "text", {0, 0, 0}, 880, "", 26, look::titleText);
    banner.setActive(false);
    launcher.connectionBanner = &banner;

    launcher.prnt = &screen;
    launcher.noRoom = &addNoRoomPanel(root, launcher);
    launcher.notice = &addNoticePanel(root, launcher);
    launcher.matchScreen.setPlayerNames = [&match](const std::string& a, const std::string& b) {
        match.setPlayerNames(a, b);
    };
    launcher.matchScreen.setFirstPlayerName = [&match](const std::string& name) {
        match.setFirstPlayerName(name);
    };
    launcher.matchScreen.updatePlayerName = [&match](const std::string& a, const std::string& b,
                                                     const std::string& url) {
        match.updatePlayerName(a, b, url);
    };
    launcher.matchScreen.setInfoText = [&match](const std::string& text) {
        match.setInfoText(text);
    };
    launcher.matchScreen.skipIntro = [&match] { match.skipIntro(); };
    return match;
}

}  // namespace card::kuzo::quelmar

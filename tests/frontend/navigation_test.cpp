// From each screen, each control, and what it opens: a scene, or a panel over the screen.
#include <gtest/gtest.h>

#include "frontend/local_play.h"
#include "platform/clipboard.h"
#include "platform/sound.h"
#include "tests/frontend/front_fixture.h"

namespace frontend::testing {
namespace {

struct Way {
    const char* from;     // scene, or "scene/panel" opened first
    bool signedIn;        // an account is stored
    const char* control;  // path of the control in the scene
    const char* scene;    // the scene afterwards
    const char* panel;    // a panel shown afterwards ("" for none); "-name" hidden
};

// gtest prints the parameter of a failing case through this operator, so the message names the
// screen, the player's state and the control.
std::ostream& operator<<(std::ostream& os, const Way& w) {
    return os << w.from << (w.signedIn ? " (signed in)" : " (guest)") << " : " << w.control;
}

class Navigation : public FrontFixture, public ::testing::WithParamInterface<Way> {};

// One body serves every row: store the account if the row asks for one, open the starting place,
// click, then compare the scene and the panel.
TEST_P(Navigation, ControlOpensWhatItSays) {
    const Way& way = GetParam();
    // The account is stored before the page opens, because screens differ for guests and signed-in
    // players from the moment they are built.
    if (way.signedIn) {
        store().setText("fb_id", "google:42");
        store().setText("displayName", "Ann");
    }
    open(way.from);
    click(way.control);
    // The scene is checked even when a panel is expected, since a panel opens over its screen and
    // must not change the scene.
    EXPECT_EQ(engine().sceneName(), way.scene);
    std::string panel = way.panel;
    if (panel.empty()) return;
    // The leading minus is cut off and the rest is the path, so "-homePage/menu" asks that
    // homePage/menu is not shown.
    if (panel[0] == '-')
        EXPECT_FALSE(shown(panel.substr(1)));
    else
        EXPECT_TRUE(shown(panel));
}

// Each row runs as a test of its own with a new client, so no row depends on the one before it. A
// control whose result depends on the account has a row for each state: leaderboardBtn leads a
// guest to loginPop and a signed-in player to the leaderboard.
INSTANTIATE_TEST_SUITE_P(
    EveryControl, Navigation,
    ::testing::Values(
        Way{"homePage", false, "homePage/playBtn", "levelSelectPage", ""},
        Way{"homePage", false, "homePage/signInBtn", "loginPage", ""},
        Way{"homePage", false, "homePage/menuBtn", "homePage", "homePage/menu"},
        Way{"homePage/menu", false, "homePage/menu/soundBtn", "homePage", "homePage/menu"},
        Way{"homePage/menu", false, "homePage/menu/levelsBtn", "levelSelectPage", ""},
        Way{"homePage/menu", false, "homePage/menu/signInBtn", "loginPage", ""},
        Way{"homePage/menu", false, "homePage/menu/leaderboardBtn", "homePage",
            "homePage/loginPop"},
        Way{"homePage/menu", true, "homePage/menu/leaderboardBtn", "homePage",
            "homePage/leaderboard"},
        Way{"homePage/menu", false, "homePage/menu/profileBtn", "homePage", "homePage/profile"},
        Way{"homePage/menu", false, "homePage/menu/achievementsBtn", "homePage",
            "homePage/achievements"},
        Way{"homePage/menu", false, "homePage/menu/closeBtn", "homePage", "-homePage/menu"},
        Way{"homePage/loginPop", false, "homePage/loginPop/signInBtn", "loginPage", ""},
        Way{"loginPage", false, "loginPage/guestBtn", "levelSelectPage", ""},
        Way{"homePage/loginPop", false, "homePage/loginPop/notNowBtn", "homePage",
            "-homePage/loginPop"},
        Way{"homePage/leaderboard", true, "homePage/leaderboard/closeBtn", "homePage",
            "-homePage/leaderboard"},
        Way{"homePage/profile", false, "homePage/profile/box/closeBtn", "homePage",
            "-homePage/profile"},
        Way{"homePage/achievements", false, "homePage/achievements/achievementScreen/closeBtn",
            "homePage", "-homePage/achievements"},
        Way{"levelSelectPage", false, "levelSelectPage/playBtn", "mainGame", ""},
        Way{"levelSelectPage", false, "levelSelectPage/menuBtn", "levelSelectPage",
            "levelSelectPage/menu"},
        Way{"levelSelectPage", true, "levelSelectPage/profileBtn", "levelSelectPage",
            "levelSelectPage/profile"},
        Way{"levelSelectPage", false, "levelSelectPage/inviteBtn", "levelSelectPage",
            "levelSelectPage/share"},
        Way{"levelSelectPage/share", false, "levelSelectPage/share/startBtn", "mainGame", ""},
        Way{"levelSelectPage/menu", false, "levelSelectPage/menu/levelsBtn", "levelSelectPage",
            ""}));

// The start-up screen picks the next scene from the stored displayName alone; no account id is set
// in either half.
TEST_F(FrontFixture, StartUpOpensTheHomeScreenForAGuestAndTheLevelsForANamedPlayer) {
    open("splashScreen");
    // The change is bracketed: 2.9 s is still too early, and 0.2 s more makes 3.1 s, by which time
    // it must have happened.
    engine().runFor(2.9);
    EXPECT_EQ(engine().sceneName(), "splashScreen");
    engine().runFor(0.2);
    EXPECT_EQ(engine().sceneName(), "homePage");

    store().setText("displayName", "Ann");
    open("splashScreen");
    engine().runFor(3.1);
    EXPECT_EQ(engine().sceneName(), "levelSelectPage");
}

TEST_F(FrontFixture, BackKeyQuitsFromTheHomeScreen) {
    open("homePage");
    engine().input().backKey();
    // The key press is handled in a frame, so one has to run before the request to quit can be
    // seen.
    engine().frame(1.0 / 60);
    EXPECT_TRUE(engine().quitRequested());
}

TEST_F(FrontFixture, AGuestSeesNoProfileControlOnTheLevelScreen) {
    // No fb_id has been stored, which makes this player a guest, so both the button and the
    // picture must be hidden.
    open("levelSelectPage");
    EXPECT_FALSE(shown("levelSelectPage/profileBtn"));
    EXPECT_FALSE(shown("levelSelectPage/profilePic"));
}

}  // namespace
}  // namespace frontend::testing

namespace frontend::testing {
namespace {

std::string caption(FrontFixture& f, engine::GameObject* o) {
    // A missing object and an object without a label both give an empty caption, so a comparison
    // with real text fails without a crash.
    auto* label = o ? o->get<engine::TextLabel>() : nullptr;
    return label ? label->text : "";
}

// Reads the switch from two sides, the volume of the sound service and the caption of the menu,
// because one could change without the other.
class SoundSwitch : public FrontFixture {
  protected:
    float volume() { return engine().require<engine::SoundService>().volume(); }
    std::string shownCaption() { return caption(*this, find("homePage/menu/soundBtn")); }
};

TEST_F(SoundSwitch, TurnsTheGlobalVolumeOffAndOnAndANewMenuKnowsIt) {
    open("homePage/menu");
    EXPECT_EQ(shownCaption(), "Sound - ON");
    click("homePage/menu/soundBtn");
    EXPECT_EQ(shownCaption(), "Sound - OFF");
    EXPECT_EQ(volume(), 0);
    // Another screen's menu shows the sound as it is.
    open("homePage/menu");
    // The menu has been opened anew, so this caption cannot be left over from the click. It has to
    // be taken from the state of the sound, which is still off.
    EXPECT_EQ(shownCaption(), "Sound - OFF");
    click("homePage/menu/soundBtn");
    EXPECT_EQ(shownCaption(), "Sound - ON");
    EXPECT_EQ(volume(), 1);
}

}  // namespace
}  // namespace frontend::testing

namespace frontend::testing {
namespace {

class ProfilePanel : public FrontFixture {
  protected:
    // Takes a path below the profile box, so nested labels such as medals/goldNo work too. The
    // marker keeps a label that is not there apart from an empty one, which a test below expects.
    std::string shownText(const std::string& name) {
        auto* o = find("homePage/profile/box/" + name);
        auto* label = o ? o->get<engine::TextLabel>() : nullptr;
        return label ? label->text : "<none>";
    }
};

TEST_F(ProfilePanel, ShowsTheStoredStatisticsAndSlidesInEachTime) {
    struct Case {
        const char *won, *played, *roundWon, *roundPlayed, *games, *rounds;
    };
    // Percentages have one decimal: 1 of 3 games gives 33.3 and 2 of 3 rounds gives 66.7. With
    // nothing played the result must be 0.0 and not the outcome of a division by zero.
    const Case cases[] = {{"1", "3", "2", "3", "33.3", "66.7"},
                          {"3", "3", "0", "0", "100.0", "0.0"},
                          {"0", "0", "0", "0", "0.0", "0.0"}};
    for (const Case& c : cases) {
        // The statistics are stored as text, and before the panel opens, since it fills its labels
        // on opening.
        store().setText("gameWon", c.won);
        store().setText("gamePlayed", c.played);
        store().setText("roundWon", c.roundWon);
        store().setText("roundPlayed", c.roundPlayed);
        store().setText("score", "1500");
        store().setText("gold", "2");
        open("homePage/profile");
        EXPECT_EQ(shownText("profileNameText"), "Guest");
        EXPECT_EQ(shownText("pointText"), "points - 1500");
        EXPECT_EQ(shownText("gamePlayedText"), std::string("Games Played - ") + c.played);
        EXPECT_EQ(shownText("winPercGameText"),
                  std::string("Win Percentage in Game - ") + c.games + "%");
        EXPECT_EQ(shownText("winPercRoundText"),
                  std::string("Win Percentage in Round - ") + c.rounds + "%");
        EXPECT_EQ(shownText("medals/goldNo"), "2");
        // Opening runs a single frame, so the box is caught near the start of its slide, still
        // left of -250. After 0.6 s it must stand at exactly 0.
        engine::GameObject* box = find("homePage/profile/box");
        EXPECT_LT(box->localPosition().x, -250) << "one frame into the slide from -330";
        engine().runFor(0.6);
        EXPECT_EQ(box->localPosition().x, 0);
        // The panel is hidden before the next case, and the next opening must start the slide
        // again from the left.
        find("homePage/profile")->setActive(false);
    }
}

TEST_F(ProfilePanel, AStatisticThatIsNoNumberStopsTheFilling) {
    // The played line shows the stored text as it is and needs no number. The percentage has to be
    // computed from it, so that label stays empty.
    store().setText("gamePlayed", "many");
    open("homePage/profile");
    EXPECT_EQ(shownText("gamePlayedText"), "Games Played - many");
    EXPECT_EQ(shownText("winPercGameText"), "");
    EXPECT_EQ(shownText("medals/goldNo"), "0");
}

}  // namespace
}  // namespace frontend::testing

namespace frontend::testing {
namespace {

// Provides the engine with a LocalPlay whose callback only counts, so a click on the computer
// button can be checked without starting a match.
class ComputerControls : public FrontFixture {
  protected:
    ComputerControls() { engine().provide<LocalPlay>(&play_); }
    // The callback captures this and not the counter, so it does not matter that started_ is
    // initialised after play_: it runs only on a click, when the fixture is complete.
    LocalPlay play_{[this] { ++started_; }};
    int started_ = 0;
};

TEST_F(ComputerControls, TheLevelScreenStartsTheComputerAndStoresItsStrength) {
    open("levelSelectPage");
    click("levelSelectPage/computerBtn");
    EXPECT_EQ(started_, 1);
    // The second argument is the fallback, so this holds both when nothing is stored yet and when
    // medium is.
    EXPECT_EQ(store().getText("opponentStrength", "medium"), "medium");
    // Medium comes last, after weak has been stored, so finding it proves that the click wrote it
    // and that it is not just the fallback.
    for (const char* strength : {"strong", "weak", "medium"}) {
        click(std::string("levelSelectPage/strength/") + strength);
        EXPECT_EQ(store().getText("opponentStrength"), strength);
    }
}

}  // namespace
}  // namespace frontend::testing

namespace frontend::testing {
namespace {

TEST_F(FrontFixture, AnInvitationIsSharedWithItsRoomAndCopiedToTheClipboard) {
    open("levelSelectPage");
    click("levelSelectPage/inviteBtn");  // no backend here: the long link is shared
    ASSERT_TRUE(shown("levelSelectPage/share"));
    // Uses the object and its label unchecked, which is why the share panel is asserted to be
    // shown first.
    auto text = [&](const std::string& path) { return find(path)->get<engine::TextLabel>()->text; };
    const std::string link = text("levelSelectPage/share/linkField/linkText");
    const std::string room = store().getText("personalGame");
    // The link ends in the room followed directly by the level, 3 on a page that has just opened.
    EXPECT_EQ(link, "https://kuzo.example/?invite/" + room + "3");
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    EXPECT_EQ(room.rfind("room", 0), 0u);
    click("levelSelectPage/share/copyBtn");
    // The cast is not checked at run time. It relies on the client having a LocalClipboard, whose
    // text field shows what was copied.
    auto& clipboard = static_cast<engine::LocalClipboard&>(engine().require<engine::Clipboard>());
    EXPECT_EQ(clipboard.text, link);
    EXPECT_EQ(text("levelSelectPage/share/copiedText"), "Copied");
    // Two invitations never share a room.
    find("levelSelectPage/share")->setActive(false);
    click("levelSelectPage/inviteBtn");
    // The first room was copied into a string of its own, so it can still be compared after the
    // second invitation has overwritten the stored one.
    EXPECT_NE(store().getText("personalGame"), room);
}

}  // namespace
}  // namespace frontend::testing

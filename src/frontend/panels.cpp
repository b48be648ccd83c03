/*
 * Builds the front end's popups as trees of objects under a screen and connects their buttons to
 * controllers. Most panels start from popup(), which gives a hidden dim layer with a box; the
 * builder then adds labels and controls and hands the controller handles to the ones it has to
 * fill. addMenu ties the menu together: it makes the menu first and the panels it opens after it,
 * as later children of the same screen, and stores each in the menuPage. Opening and closing a
 * panel is then just a matter of setting its layer active or inactive.
 */
#include "frontend/panels.h"

#include "account/leaderboard.h"
#include "account/profile_page.h"
#include "account/server_manager.h"
#include "frontend/list_scroll.h"
#include "frontend/loading_overlay.h"
#include "frontend/menu_page.h"
#include "frontend/share_sheet.h"
#include "look/theme.h"
#include "platform/components.h"
#include "platform/controller.h"
#include "platform/layout.h"
#include "scoring/score_page_layout.h"
#include "scoring/score_panels.h"

namespace frontend {
namespace {

using engine::Color;
using engine::GameObject;
using engine::Handle;
using engine::place;
using engine::Vec3;
using look::button;
using look::label;

constexpr Color kRowFace{0.10f, 0.32f, 0.27f, 1};
constexpr Color kOwnRowFace{0.30f, 0.24f, 0.08f, 1};
constexpr Color kGold{0.98f, 0.78f, 0.25f, 1};
constexpr Color kSilver{0.80f, 0.84f, 0.88f, 1};
constexpr Color kBronze{0.82f, 0.52f, 0.28f, 1};
constexpr Color kDone{0.45f, 0.85f, 0.45f, 1};

// A hidden full-screen popup: the dim layer, and a box of `size` in its middle.
GameObject& popup(GameObject& screen, const std::string& name, engine::Vec2 size) {
    // The layer spans the whole 1280 by 720 layout, while the box is only its backdrop: callers
    // add their labels to the layer after the box, so they show in front of it.
    GameObject& layer = place(screen, name, {0, 0, 0}, {1280, 720});
    layer.add<engine::Panel>(Color{0, 0, 0, 0.65f});
    place(layer, "box", {0, 0, 0}, size).add<engine::Panel>(look::backgroundDark, 26);
    layer.setActive(false);
    return layer;
}

// The object is returned so that a caller can keep hold of the title, as the share sheet does for
// its titleText.
GameObject& heading(GameObject& parent, float y, const std::string& text) {
    GameObject& o = label(parent, "heading", {0, y, 0}, 640, text, 44, look::titleText);
    o.get<engine::TextLabel>()->bold = true;
    return o;
}

// The round close control at the top right corner of a box of `size`.
void closeControl(GameObject& layer, engine::Vec2 size) {
    // The click runs long after this function has returned, so it goes through a handle that can
    // be tested first.
    Handle self(&layer);
    // Positions count from the middle of the parent. For an 800 by 660 box the centre lands at
    // (356, 286), and the disc, 56 across, ends 16 units inside both edges.
    GameObject& close = place(layer, "closeBtn", {size.x / 2 - 44, size.y / 2 - 44, 0}, {56, 56});
    close.add<engine::Image>("ui/disc").tint = look::buttonFace;
    place(close, "icon", {0, 0, 0}, {30, 30}).add<engine::Image>("icon/close").tint =
        look::buttonText;
    // This hides exactly the object passed in. Where that is only the inner part of a panel, the
    // caller has to replace onClick afterwards, as the profile and the achievements do.
    close.add<engine::Button>([self] {
        if (self) self->setActive(false);
    });
}

// Shows an achievement's check mark as reached (its button no longer interactive) or open.
class checkMarkLook : public engine::Controller {
  public:
    // The state is read again at every update, so a button that changes while the screen is open
    // needs to tell nobody. A mark without a Button counts as open.
    void update() override {
        auto* button = object().get<engine::Button>();
        bool reached = button && !button->interactable;
        if (auto* done = object().find("done")) done->setActive(reached);
        if (auto* open = object().find("open")) open->setActive(!reached);
    }
};

// Returns the object it was given, so that it can wrap a label() call inside an expression. The
// object must already carry a TextLabel.
GameObject& setLeft(GameObject& o) {
    o.get<engine::TextLabel>()->align = engine::TextAlign::left;
    return o;
}

GameObject& setRight(GameObject& o) {
    o.get<engine::TextLabel>()->align = engine::TextAlign::right;
    return o;
}

// rank | name | score, in the columns the header and the rows share.
void rankColumns(GameObject& parent, float fontSize, Color color, Handle* rank, Handle* name,
                 Handle* score, const std::string& rankName, const std::string& nameName,
                 const std::string& scoreName) {
    *rank = &setRight(label(parent, rankName, {-250, 0, 0}, 90, "", fontSize, color));
    *name = &setLeft(label(parent, nameName, {10, 0, 0}, 400, "", fontSize, color));
    *score = &setRight(label(parent, scoreName, {240, 0, 0}, 120, "", fontSize, color));
}

GameObject& addLoginPop(GameObject& screen) {
    const engine::Vec2 size{640, 340};
    GameObject& layer = popup(screen, "loginPop", size);
    heading(layer, 100, "Sign in");
    label(layer, "message", {0, 20, 0}, 560, "Sign in to see the leaderboard", 30, look::softText);
    Handle self(&layer);
    // Its action is the menu's way to the sign-in screen (addMenu).
    button(layer, "signInBtn", {-130, -90, 0}, {220, 70}, "SIGN IN", {});
    // Only the prompt is hidden; the menu is a separate layer below it and stays open.
    button(layer, "notNowBtn", {130, -90, 0}, {220, 70}, "NOT NOW", [self] {
        if (self) self->setActive(false);
    });
    return layer;
}

// The controller sits on the layer and receives the player's own line, the list content, the row
// template and the server object as handles.
GameObject& addLeaderboard(GameObject& screen) {
    const engine::Vec2 size{800, 660};
    GameObject& layer = popup(screen, "leaderboard", size);
    auto& board = layer.add<leaderboard>();
    heading(layer, 270, "LEADERBOARD");

    // The player's own line is a child of the layer, not of the list content, so it keeps its
    // place while the list scrolls. Its lower edge is at 163, and the list starts below it at 146.
    GameObject& own = place(layer, "ownLine", {0, 195, 0}, {700, 64});
    own.add<engine::Panel>(kOwnRowFace, 14);
    rankColumns(own, 32, look::titleText, &board.playerRank, &board.playerName, &board.playerScore,
                "playerRank", "playerName", "playerScore");

    // One row with its gap: a cell of 48 and a spacing of 6. The window is 8 of them tall, 432
    // units, so eight rows fit at once.
    constexpr float rowHeight = 54;
    GameObject& window = place(layer, "list", {0, -70, 0}, {700, rowHeight * 8});
    window.add<engine::Panel>(Color{0, 0, 0, 0.2f}, 10);
    auto& scroll = window.add<listScroll>();
    // This has to match the grid's step from row to row, cell height plus spacing, so change the
    // three values together.
    scroll.rowHeight = rowHeight;
    GameObject& content = place(window, "content", {0, 0, 0}, window.size());
    auto& grid = content.add<engine::GridLayout>();
    grid.columns = 1;
    grid.cellSize = {700, rowHeight - 6};
    grid.spacing = {0, 6};
    // The board and the scroll are given the same object, the one that carries the grid.
    board.content = &content;
    scroll.content = &content;

    // The row template, outside the list so that it is never taken for a row.
    GameObject& row = place(layer, "scoreCont", {0, 0, 0}, {700, rowHeight - 6});
    // The row's face leaves the pointer to whatever lies behind it.
    row.add<engine::Panel>(kRowFace, 12).raycastTarget = false;
    GameObject& part = place(row, "leaderPart", {0, 0, 0}, row.size());
    // These handles only satisfy rankColumns and are then dropped. The board gets the row alone,
    // so a row's columns can be told apart by their names below "leaderPart".
    Handle rank, name, score;
    rankColumns(part, 28, look::softText, &rank, &name, &score, "rank", "playerName", "score");
    row.setActive(false);
    board.scoreCont = &row;

    GameObject& server = layer.addChild("server");

    server.setBlocksPointer(false);  // holds a component; takes no clicks
    server.add<serverManager>();
    board.server = &server;
    closeControl(layer, size);
    return layer;
}

// One medal: a tinted star with its count beside it.
Handle medal(GameObject& parent, const std::string& name, float x, Color tint) {
    // `x` is roughly the middle of the pair. With x = -170 the star spans -234 to -178, and the
    // count, left-aligned in a 90 wide label centred at -130, starts at -175, just beside it.
    GameObject& star = place(parent, name + "Icon", {x - 36, 0, 0}, {56, 56});
    star.add<engine::Image>("icon/star").tint = tint;
    return &setLeft(label(parent, name, {x + 40, 0, 0}, 90, "0", 34, look::softText));
}

// The achievements screen of the round's end, under a heading and with a close control;
// each line gets a row behind it.
GameObject& addAchievements(GameObject& screen) {
    GameObject& layer = place(screen, "achievements", {0, 0, 0}, {1280, 720});
    layer.setActive(false);
    // The screen and its lines are built elsewhere; the rest of this function moves and dresses
    // the objects that the page holds handles to.
    auto& page =
        card::kuzo::quelmar::buildAchievementScreen(layer, card::kuzo::quelmar::achievementLines());
    GameObject& sheet = page.object();
    heading(sheet, 315, "ACHIEVEMENTS");
    // Title and check mark are paired by index, so the two lists must have the same order and
    // length.
    for (size_t i = 0; i < page.title.size(); ++i) {
        GameObject* title = page.title[i].get();
        GameObject* mark = page.checkMark[i].get();
        // A line that lacks either object is left as it is and gets no row.
        if (!title || !mark) continue;
        Vec3 at = title->localPosition();
        // Row, title and mark all go down by the same 40 units, which keeps them in line with each
        // other and makes room for the heading.
        GameObject& row = place(sheet, "row" + std::to_string(i), {0, at.y - 40, 0}, {960, 48});
        row.add<engine::Panel>(kRowFace, 12).raycastTarget = false;
        // The row is created after the title it belongs behind, so it has to be sent to the back
        // or it would cover the text.
        row.setSiblingIndex(0);
        title->setLocalPosition({at.x + 30, at.y - 40, 0});
        title->get<engine::TextLabel>()->fontSize = 28;
        Vec3 m = mark->localPosition();
        mark->setLocalPosition({m.x + 20, m.y - 40, 0});
        // A reached target shows a green tick, an open one an empty ring (checkMarkLook).
        if (auto* image = mark->get<engine::Image>()) image->tint = {0, 0, 0, 0};
        // checkMarkLook finds its two pictures by the names "done" and "open", so these must not
        // change alone. Its first update leaves just one of them showing.
        GameObject& done = place(*mark, "done", {0, 0, 0}, {40, 40});
        done.add<engine::Image>("ui/disc").tint = kDone;
        place(done, "tick", {0, 0, 0}, {26, 26}).add<engine::Image>("icon/check").tint =
            look::buttonText;
        place(*mark, "open", {0, 0, 0}, {36, 36}).add<engine::Image>("ui/ring").tint =
            look::softText;
        mark->add<checkMarkLook>();
    }
    sheet.find("row0")->setSiblingIndex(0);
    // The size serves only to find the corner: 610 - 44 and 340 - 44 put the control at (566,
    // 296).
    closeControl(sheet, {1220, 680});
    Handle self(&layer);
    // The action set by closeControl would hide the sheet and leave the layer active, and showing
    // the layer again would then bring up no sheet. Hiding the layer instead keeps the sheet ready
    // for the next time.
    sheet.find("closeBtn")->get<engine::Button>()->onClick = [self] {
        if (self) self->setActive(false);
    };
    return layer;
}

}  // namespace

GameObject& addAvatar(GameObject& parent, const std::string& name, Vec3 at, float side) {
    GameObject& disc = place(parent, name, at, {side, side});
    auto& back = disc.add<engine::Image>("ui/disc");
    back.tint = Color{0.22f, 0.62f, 0.70f, 1};
    // Half the side turns the square into a circle, for example 65 for the profile's 130.
    back.cornerRadius = side / 2;
    // Neither the disc nor its icon takes the pointer, so an avatar can lie on a control without
    // catching its clicks.
    back.raycastTarget = false;
    GameObject& icon = place(disc, "icon", {0, 0, 0}, {side * 0.55f, side * 0.55f});
    icon.add<engine::Image>("icon/user").raycastTarget = false;
    return disc;
}

GameObject& addProfilePanel(GameObject& screen) {
    const engine::Vec2 size{640, 600};
    GameObject& layer = popup(screen, "profile", size);
    // The box slides in; the dim layer stays where it is.
    GameObject& box = *layer.find("box");
    auto& page = box.add<profilePage>();
    // Everything on the page is a child of the box, so that it moves along with it.
    page.profilePic = &addAvatar(box, "profilePic", {0, 220, 0}, 130);
    page.profileNameText =
        &label(box, "profileNameText", {0, 120, 0}, 580, "", 42, look::titleText);
    page.profileNameText->get<engine::TextLabel>()->bold = true;
    page.pointText = &label(box, "pointText", {0, 55, 0}, 580, "", 32, look::softText);
    page.gamePlayedText = &label(box, "gamePlayedText", {0, 5, 0}, 580, "", 30, look::softText);
    page.winPercGameText = &label(box, "winPercGameText", {0, -45, 0}, 580, "", 30, look::softText);
    page.winPercRoundText =
        &label(box, "winPercRoundText", {0, -95, 0}, 580, "", 30, look::softText);
    GameObject& medals = place(box, "medals", {0, -190, 0}, {560, 90});
    medals.add<engine::Panel>(Color{0, 0, 0, 0.25f}, 16);
    page.goldNo = medal(medals, "goldNo", -170, kGold);
    page.silverNo = medal(medals, "silverNo", 0, kSilver);
    page.bronzeNo = medal(medals, "bronzeNo", 170, kBronze);
    closeControl(box, size);
    // The close control hides the box; hiding the layer is what closes the panel.
    Handle self(&layer);
    box.find("closeBtn")->get<engine::Button>()->onClick = [self] {
        if (self) self->setActive(false);
    };
    return layer;
}

GameObject& addMenu(GameObject& screen) {
    const engine::Vec2 size{560, 640};
    GameObject& layer = popup(screen, "menu", size);
    auto& menu = layer.add<menuPage>();
    heading(layer, 255, "MENU");
    // The height of the next button. Each item() lowers it by 80, so the order of the calls is the
    // order on screen: sound at 170, levels at 90, down to sign-in at -230.
    float y = 170;
    auto item = [&](const std::string& name, const std::string& text, std::function<void()> go) {
        GameObject& b = button(layer, name, {0, y, 0}, {400, 64}, text, std::move(go));
        y -= 80;
        return &b;
    };
    // `menu` refers to the controller on the layer, not to a local object, so the captured
    // reference stays good after this function returns.
    menu.soundBtn = item("soundBtn", "Sound - ON", [&menu] { menu.changeSoundStatus(); });
    // The button object carries its own caption, so both handles name the same object.
    menu.soundText = menu.soundBtn;
    item("levelsBtn", "LEVELS", [&menu] { menu.gotoLobby(); });
    item("leaderboardBtn", "LEADERBOARD", [&menu] { menu.openLeaderBoard(); });
    item("profileBtn", "PROFILE", [&menu] { menu.openProfile(); });
    item("achievementsBtn", "ACHIEVEMENTS", [&menu] { menu.openAchievements(); });
    item("signInBtn", "SIGN IN", [&menu] { menu.openLoginPage(); });
    closeControl(layer, size);

    // The panels sit above the menu, so that closing one comes back to it.
    GameObject& login = addLoginPop(screen);
    // Fills in the action that addLoginPop left empty, since the menu is known only here. Both
    // sign-in buttons thus take the same path.
    login.find("signInBtn")->get<engine::Button>()->onClick = [&menu] { menu.openLoginPage(); };
    menu.loginPop = &login;
    menu.leaderBoard = &addLeaderboard(screen);
    menu.profile = &addProfilePanel(screen);
    menu.achievements = &addAchievements(screen);
    return layer;
}

GameObject& addMenuButton(GameObject& screen, GameObject& menu) {
    // The button reaches to 618 of 640 across and 338 of 360 up, which leaves a margin of 22 on
    // both sides.
    GameObject& b = place(screen, "menuBtn", {580, 300, 0}, {76, 76});
    b.add<engine::Image>("ui/disc").tint = look::buttonFace;
    place(b, "icon", {0, 0, 0}, {40, 40}).add<engine::Image>("icon/menu").tint = look::buttonText;
    Handle target(&menu);
    b.add<engine::Button>([target] {
        if (target) target->setActive(true);
    });
    return b;
}

GameObject& addShareSheet(GameObject& screen) {
    const engine::Vec2 size{860, 440};
    GameObject& layer = popup(screen, "share", size);
    auto& sheet = layer.add<shareSheet>();
    sheet.titleText = &heading(layer, 160, "KUZO Card Game Invite");
    // This subject and the title above are only starting texts: shareSheet::share writes both
    // anew, together with the link, whenever it shows the dialog.
    sheet.subjectText =
        &label(layer, "subject", {0, 100, 0}, 760, "KUZO Card Game", 28, look::softText);
    label(layer, "hint", {0, 50, 0}, 760, "Send this link to a friend, then start the match:", 26,
          look::softText);
    GameObject& field = place(layer, "linkField", {0, -15, 0}, {780, 64});
    field.add<engine::Panel>(Color{0.95f, 0.95f, 0.92f, 1}, 12);
    // Dark text on the pale field, with 10 units free at either end of its 780.
    sheet.linkText = &label(field, "linkText", {0, 0, 0}, 760, "", 24, look::buttonText);
    sheet.copiedText = &label(layer, "copiedText", {0, -70, 0}, 300, "", 26, look::titleText);
    button(layer, "copyBtn", {-170, -150, 0}, {280, 70}, "COPY", [&sheet] { sheet.copyLink(); });
    button(layer, "startBtn", {170, -150, 0}, {280, 70}, "START MATCH",
           [&sheet] { sheet.startMatch(); });
    return layer;
}

GameObject& addSpinner(GameObject& parent, Vec3 at, float side) {
    GameObject& overlay = place(parent, "loadingOverlay", at, {side, side});
    // The controller goes on the outer object and turns the ring through a handle, so hiding the
    // overlay hides both.
    auto& spinner = overlay.add<loadingOverlay>();
    GameObject& ring = place(overlay, "loadingImg", {0, 0, 0}, {side, side});
    auto& image = ring.add<engine::Image>("ui/ring");
    image.tint = look::titleText;
    image.fillMethod = engine::FillMethod::radial;
    // Three quarters of the ring are drawn, because a full ring would look the same at every angle
    // and its turning could not be seen.
    image.fillAmount = 0.75f;
    image.raycastTarget = false;
    spinner.loadingImg = &ring;
    return overlay;
}

}  // namespace frontend

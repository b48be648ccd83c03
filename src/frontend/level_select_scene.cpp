// The level screen: the player's picture, name and profile control at the top left, the
// menu control at the top right, the carousel of level cards in the middle with the
// highlight frame around the centred one, and the ways into a match below it.
#include "account/server_manager.h"
#include "frontend/home_scene.h"
#include "frontend/level_rules.h"
#include "frontend/level_scroll.h"
#include "frontend/local_play.h"
#include "frontend/panels.h"
#include "frontend/strength_chooser.h"
#include "look/theme.h"
#include "platform/components.h"
#include "platform/engine.h"
#include "platform/layout.h"

namespace frontend {
namespace {

using engine::Color;
using engine::GameObject;
using engine::place;

// Layout units per carousel unit: the cards stand 40 carousel units apart.
constexpr float kCarouselScale = 6.5f;

constexpr Color kCardFace{0.96f, 0.93f, 0.84f, 1};
constexpr Color kCardInk{0.10f, 0.16f, 0.14f, 1};

// Places each card at the opposite of its level's resting position, so the two cancel at the
// centre: level 6 sits at 120 and the carousel rests at -120. The name must stay "level" plus the
// number, since levelScroll finds the cards by it.
void addLevelCard(GameObject& carousel, int level) {
    GameObject& card = place(carousel, "level" + std::to_string(level),
                             {(level - lowestLevel) * levelSpacing, 0, 0}, {32, 42});
    card.add<engine::Panel>(kCardFace, 3);
    engine::placeLabel(card, "caption", {0, 12, 0}, 30, "LEVEL", 4.2f, kCardInk)
        .get<engine::TextLabel>()
        ->bold = true;
    engine::GameObject& number =
        engine::placeLabel(card, "number", {0, -4, 0}, 30, std::to_string(level), 20, kCardInk);
    number.get<engine::TextLabel>()->bold = true;
    engine::placeLabel(card, "cards", {0, -15, 0}, 30, "cards in a life", 2.6f, kCardInk);
}

// Fills the controller's handles for the picture, the name and the profile control. The name label
// is left empty here because levelScroll::start writes the player's name or "Guest" into it.
void addTopBar(GameObject& screen, levelScroll& scroll, GameObject& profile) {
    scroll.profilePic = &addAvatar(screen, "profilePic", {-560, 300, 0}, 76);
    GameObject& name =
        look::label(screen, "playerName", {-310, 314, 0}, 380, "", 32, look::titleText);
    name.get<engine::TextLabel>()->align = engine::TextAlign::left;
    name.get<engine::TextLabel>()->bold = true;
    scroll.playerName = &name;
    engine::Handle panel(&profile);
    GameObject& profileBtn =
        look::button(screen, "profileBtn", {-400, 272, 0}, {200, 44}, "PROFILE", [panel] {
            if (panel) panel->setActive(true);
        });
    scroll.profileBtn = &profileBtn;
    look::label(screen, "title", {0, 300, 0}, 600, "CHOOSE A LEVEL", 46, look::titleText)
        .get<engine::TextLabel>()
        ->bold = true;
}

// How strong the computer plays: three options under its control.
void addStrengthChooser(GameObject& screen, engine::Vec3 at) {
    GameObject& row = place(screen, "strength", at, {390, 44});
    auto& chooser = row.add<strengthChooser>();
    const std::pair<const char*, const char*> options[] = {
        {"weak", "EASY"}, {"medium", "MEDIUM"}, {"strong", "HARD"}};
    // The centres run -130, 0 and 130; at 124 wide the buttons leave gaps of 6 and span 384 of the
    // row's 390.
    float x = -130;
    for (auto [value, caption] : options) {
        // Each click handler owns its value string, while the chooser is held by reference: it
        // sits on the row that holds the buttons.
        std::string chosen = value;
        GameObject& b =
            engine::placeButton(row, value, {x, 0, 0}, {124, 44}, caption, look::backgroundDark,
                                look::softText, [&chooser, chosen] { chooser.choose(chosen); });
        chooser.options.push_back({chosen, &b});
        x += 130;
    }
}

}  // namespace

// Builds the screen from the carousel outwards. The buttons hold references to the levelScroll
// component on the window, so that component has to last as long as they do.
void buildLevelSelectPage(engine::Scene& scene) {
    GameObject& screen = scene.root().addChild("levelSelectPage");
    look::addBackground(screen);

    // The carousel's window takes the presses and drags; the anchor at its centre scales
    // carousel units to the layout.
    GameObject& window = place(screen, "levelScroll", {0, 30, 0}, {1280, 316});
    window.add<engine::Panel>(Color{0, 0, 0, 0.18f});
    auto& scroll = window.add<levelScroll>();
    GameObject& anchor = place(window, "carouselAnchor", {0, 0, 0}, {1, 1});
    anchor.setLocalScale({kCarouselScale, kCarouselScale, 1});
    // The frame hangs on the anchor, not on the carousel, so it stays centred while the cards
    // move. At 36 by 46 around a 32 by 42 card it shows a rim of 2 units, 13 after scaling.
    GameObject& frame = place(anchor, "frame", {0, 0, 0}, {36, 46});
    frame.add<engine::Panel>(look::titleText, 4).raycastTarget = false;
    GameObject& carousel = place(anchor, "carousel", {0, 0, 0}, {1, 1});
    for (int level = lowestLevel; level <= highestLevel; ++level) addLevelCard(carousel, level);
    scroll.carousel = &carousel;
    scroll.frame = &frame;
    scroll.levelHint = &look::label(screen, "levelHint", {0, 225, 0}, 900, "", 30, look::softText);

    const bool computer = scene.engine().service<LocalPlay>() != nullptr;
    const float y = -222;
    // Three buttons stand at -410, 0 and 410; without a computer opponent two stand at -205 and
    // 205. Either way the row is centred, with gaps of 20.
    const float step = 410, left = computer ? -step : -step / 2;
    look::button(screen, "playBtn", {left, y, 0}, {390, 90}, "RANDOM MATCH",
                 [&scroll] { scroll.openScene("mainGame"); });
    look::button(screen, "inviteBtn", {left + step, y, 0}, {390, 90}, "INVITE A FRIEND",
                 [&scroll] { scroll.inviteFriend(); });
    if (computer) {
        auto* local = scene.engine().service<LocalPlay>();
        const float x = left + 2 * step;
        // The start function is tested at the click, because calling an empty std::function
        // throws.
        look::button(screen, "computerBtn", {x, y, 0}, {390, 90}, "PLAY COMPUTER", [local] {
            if (local->start) local->start();
        });
        addStrengthChooser(screen, {x, y - 80, 0});
    }
    look::label(screen, "dragHint", {0, -150, 0}, 900, "Drag the cards or tap one to choose", 24,
                look::softText);

    GameObject& server = screen.addChild("server");

    server.setBlocksPointer(false);  // holds a component; takes no clicks
    server.add<serverManager>();
    // requestShortLink reaches its serverManager through this handle; left empty, the invitation
    // would carry the long link.
    scroll.server = &server;

    GameObject& menu = addMenu(screen);
    addMenuButton(screen, menu);
    // The menu has to be added before this, as the lookup expects a profile object on the screen
    // already.
    GameObject& profile = *screen.find("profile");
    addTopBar(screen, scroll, profile);
    scroll.shareSheet = &addShareSheet(screen);
    // Each panel found goes to the end in turn, so the last name, "share", ends up above the
    // others. This has to follow the last addition to the screen.
    for (const char* name : {"menu", "loginPop", "leaderboard", "profile", "achievements", "share"})
        if (auto* panel = screen.find(name)) panel->setAsLastSibling();
}

}  // namespace frontend

// The score screen over the whole table: the level and round lines at the top, the
// opponent's nine cards above the middle with its group bars under them, the local nine
// cards below with theirs, the result panel in the centre and the countdown at the bottom.
#include "scoring/score_page_layout.h"

#include "account/server_manager.h"
#include "look/theme.h"
#include "platform/components.h"
#include "platform/layout.h"
#include "scoring/record_rules.h"
#include "scoring/score_page.h"
#include "scoring/score_panels.h"
#include "scoring/winner_pop.h"
#include "scoring/words.h"

namespace card::kuzo::quelmar {
namespace {

using engine::Color;
using engine::GameObject;
using engine::Vec3;

// This scale is set on the card object itself, so children such as `specialMask` shrink with it.
// The bar and button distances below are plain layout units and do not follow, so a larger value
// brings the card edges closer to both.
constexpr float cardScale = 0.75f;
// Bars sit under a row's cards, a local word button above them.
constexpr float barBelowCards = 66;
// `opponentWordButtonY` in the header is the same distance above the opponent's row: 150 + 82 =
// 232. A change to one of the two needs the other changed as well, or the rows no longer match.
constexpr float buttonAboveCards = 82;

using engine::place;
using look::button;
using look::label;

// Nine card images in a row, each with its hidden "specialMask".
std::vector<engine::Handle> addRow(GameObject& screen, const std::string& prefix, float y) {
    // The index in this list is the card's position in the hand, 0 to 8, and the object name ends
    // in the same number.
    std::vector<engine::Handle> cards;
    for (int i = 0; i < 9; ++i) {
        GameObject& card = screen.addChild(prefix + std::to_string(i));
        card.setLocalPosition({rowX(i), y, 0});
        card.setLocalScale({cardScale, cardScale, 1});
        auto& image = card.add<engine::Image>("card/cardBack");
        image.setNativeSize();
        // Neither the card nor its mask takes presses, so only real buttons on this screen react
        // to a touch.
        image.raycastTarget = false;
        // The mask has the unscaled card size because it is a child of the card: the parent's 0.75
        // already reduces it, so it covers the picture exactly. It starts hidden, and the card
        // looks normal until it is switched on.
        GameObject& mask = place(card, "specialMask", {0, 0, 0}, engine::cardSize);
        mask.add<engine::Panel>(Color{0, 0, 0, 0.55f}, 8).raycastTarget = false;
        mask.setActive(false);
        cards.emplace_back(&card);
    }
    return cards;
}

// One bar per possible group (a hand of nine holds at most nine), centred on its cards;
// one unit of horizontal scale is one card slot.
std::vector<engine::Handle> addBars(GameObject& screen, const std::string& prefix, float y) {
    std::vector<engine::Handle> bars;
    for (int i = 0; i < 9; ++i) {
        // Each bar starts over slot 0 with the width of one slot less 8 units, which leaves a gap
        // between neighbouring bars. This is only a starting state: a bar has to be moved and
        // stretched over its group before it is shown.
        GameObject& bar =
            place(screen, prefix + std::to_string(i), {rowX(0), y, 0}, {rowSpacing - 8, 10});
        bar.add<engine::Image>("ui/box").raycastTarget = false;
        bar.setActive(false);
        bars.emplace_back(&bar);
    }
    return bars;
}

// Builds the result panel and stores its three labels straight into `page`; the panel itself is
// returned for the caller to store. The height comes from the row constants, so moving a row
// resizes the panel instead of letting it cover a bar or button.
GameObject& addCoinPop(GameObject& screen, scorePage& page) {
    // Midway between the opponent's bars and the local word buttons.
    const float gapTop = opponentCardsY - barBelowCards - 5;
    // The 5 and 17 are half the heights of a bar (10) and a word button (34), so both limits are
    // outer edges. With the rows at 150 and -150 the gap runs from 150 - 66 - 5 = 79 down to -150
    // + 82 + 17 = -51.
    const float gapBottom = localCardsY + buttonAboveCards + 17;
    // Taking 20 off the 130 units of the gap gives a height of 110, centred at y 14, so 10 units
    // stay free above and below. The text lines at 22 and -26 have to fit into that height.
    GameObject& pop =
        place(screen, "coinPop", {0, (gapTop + gapBottom) / 2, 0}, {600, gapTop - gapBottom - 20});
    pop.add<engine::Panel>(look::panel, 18);
    page.winLoseText = &label(pop, "winLoseText", {-70, 22, 0}, 240, "", 34, look::titleText);
    page.coinText = &label(pop, "coinText", {130, 22, 0}, 140, "", 34, look::softText);
    page.reasonText = &label(pop, "reasonText", {0, -26, 0}, 580, "", 22, look::softText);
    // Each sound sits in a child object named after its clip, because sounds are played by child
    // name, as the winner popup does with "matchEnd".
    for (const char* clip : {"roundWon", "roundLost"})
        pop.addChild(clip).add<engine::SoundSource>(clip);
    pop.setActive(false);
    return pop;
}

// The popup starts with empty labels and is hidden; its texts come from `meaningPop::setWord`, so
// that has to run before the popup is shown or it shows the previous word.
GameObject& addMeaningPop(GameObject& screen) {
    GameObject& pop = place(screen, "meaningPop", {0, 0, 0}, {760, 380});
    pop.add<engine::Panel>(look::backgroundDark, 22);
    auto& popup = pop.add<meaningPop>();
    popup.word = &label(pop, "word", {0, 130, 0}, 680, "", 40, look::titleText);
    popup.wordType = &label(pop, "wordType", {0, 80, 0}, 680, "", 24, look::softText);
    popup.wordMeaning = &label(pop, "wordMeaning", {0, 0, 0}, 700, "", 22, look::softText);
    // The handle is captured by value because the button's action runs long after this function
    // has returned, when a reference to the local `self` would dangle. It is tested again at each
    // press.
    engine::Handle self(&pop);
    button(pop, "closeMeaning", {0, -140, 0}, {160, 52}, "Close", [self] {
        if (self) self->setActive(false);
    });
    pop.setActive(false);
    return pop;
}

// A player's panel: picture, name and points; it slides in from off the screen.
GameObject& addPlayerPanel(GameObject& popup, const std::string& prefix, float startX, Color tint,
                           engine::Handle& pic, engine::Handle& name, engine::Handle& points) {
    GameObject& group = place(popup, prefix + "Group", {startX, 30, 0}, {420, 300});
    group.add<engine::Panel>(tint, 24);
    GameObject& picture = place(group, prefix + "Pic", {0, 50, 0}, {130, 130});
    picture.add<engine::Image>("icon/user");
    pic = &picture;
    name = &label(group, prefix + "Name", {0, -50, 0}, 380, "", 30, look::softText);
    points = &label(group, prefix + "Points", {0, -100, 0}, 380, "", 28, look::titleText);
    return group;
}

// Builds the popup with both panels outside the visible area. They start at x -900 and 900 and are
// 420 wide, so their inner edges are at 690, past the popup's half width of 640;
// `winnerPop::onShow` slides them in.
GameObject& addWinnerPop(GameObject& screen) {
    GameObject& pop = place(screen, "winnerPop", {0, 0, 0}, {1280, 720});
    // Opaque: nothing of the score screen below shows through its buttons.
    pop.add<engine::Panel>(Color{0.01f, 0.05f, 0.04f, 1});
    auto& winner = pop.add<winnerPop>();
    pop.addChild("matchEnd").add<engine::SoundSource>("matchEnd");
    winner.titleText = &label(pop, "titleText", {0, 292, 0}, 700, "", 52, look::titleText);
    winner.titleText->get<engine::TextLabel>()->bold = true;
    winner.player1Group = &addPlayerPanel(pop, "player1", -900, look::background, winner.player1Pic,
                                          winner.player1Name, winner.player1Points);
    winner.player2Group =
        &addPlayerPanel(pop, "player2", 900, look::backgroundDark, winner.player2Pic,
                        winner.player2Name, winner.player2Points);
    // The trophy belongs to the left panel, which shows the local player, and uses that panel's
    // resting x. It spans y 170 to 260 while the panel's top is at 180, so it overlaps the edge by
    // 10 and has to be drawn after the panel.
    GameObject& burst = place(pop, "burst", {-winnerPop::panelX, 215, 0}, {90, 90});
    burst.add<engine::Image>("icon/trophy").tint = look::titleText;
    burst.setActive(false);
    winner.burst = &burst;
    winner.reasonText = &label(pop, "reasonText", {0, -150, 0}, 900, "", 26, look::softText);
    winner.medalsText = &label(pop, "medalsText", {0, -190, 0}, 1100, "", 22, look::titleText);
    winner.statusText = &label(pop, "statusText", {0, -232, 0}, 900, "", 26, look::softText);
    // The button actions hold a reference to the `winnerPop` component, so that component has to
    // stay on the popup for as long as its buttons exist.
    winner.rematchBtn = &button(pop, "rematchBtn", {-150, -300, 0}, {240, 60}, "Rematch",
                                [&winner] { winner.rematchClicked(); });
    // This button shares its place with the rematch button, so just one of the two may be active
    // at a time. `showEnding` picks one and `closeWindow` swaps them.
    winner.playAgainBtn = &button(pop, "playAgainBtn", {-150, -300, 0}, {240, 60}, "Play again",
                                  [&winner] { winner.playAgainClicked(); });
    winner.playAgainBtn->setActive(false);
    winner.backBtn = &button(pop, "backBtn", {150, -300, 0}, {240, 60}, "Back to levels",
                             [&winner] { winner.backBtnClicked(); });
    pop.setActive(false);
    return pop;
}

}  // namespace

// Creation order matters here: later siblings are drawn over earlier ones. The cards and bars
// therefore come first, then the result panel, and the popups last.
scorePage& buildScorePage(GameObject& screen) {
    screen.setSize({1280, 720});
    // Opaque: the table's own level and round lines would show faintly beside its own.
    screen.add<engine::Panel>(Color{0.03f, 0.13f, 0.11f, 1});
    auto& page = screen.add<scorePage>();
    page.levelText =
        &label(screen, "levelText", {-480, 320, 0}, 240, "Level 3", 28, look::titleText);
    page.roundText =
        &label(screen, "roundText", {480, 320, 0}, 240, "Round 1", 28, look::titleText);
    page.nextRound = &label(screen, "nextRound", {0, -320, 0}, 600, "", 26, look::softText);
    page.oppCard = addRow(screen, "oppCard", opponentCardsY);
    page.oppGroupImg = addBars(screen, "oppGroupImg", opponentCardsY - barBelowCards);
    page.playerCard = addRow(screen, "playerCard", localCardsY);
    page.groupImg = addBars(screen, "groupImg", localCardsY - barBelowCards);
    page.coinPop = &addCoinPop(screen, page);

    // The word button template: a copy named after each confirmed word goes above its group.
    GameObject& templ =
        button(screen, "meaningBtn", {0, localCardsY + buttonAboveCards, 0}, {150, 34}, "", {});
    // The template stays hidden and has no text or action of its own. Its y of -68 places its
    // upper edge at -51, the lower limit used for the result panel.
    templ.setActive(false);
    page.meaningBtn = &templ;
    page.meaningPop = &addMeaningPop(screen);
    // Built last so that it covers everything else on the screen, an open meaning popup included.
    page.winnerPop = &addWinnerPop(screen);

    // Without a parent neither object is made, and `allWord` and `server` stay empty handles.
    if (GameObject* table = screen.parent()) {
        page.allWord = &table->addChild("allWord");
        page.allWord->add<words>();
        page.server = &table->addChild("scoreServer");
        page.server->add<serverManager>();
    }
    return page;
}

// Both icons start at the same point, (-260, 9), which `pointPage::onShow` repeats as its reset
// position, so the two places must be changed together. The coin is smaller and created later, so
// it stays visible on top of the trophy while they overlap.
pointPage& buildPointPage(GameObject& parent) {
    GameObject& screen = place(parent, "pointScreen", {0, 0, 0}, {700, 260});
    screen.add<engine::Panel>(look::panel, 22);
    auto& page = screen.add<pointPage>();
    GameObject& kuzo = place(screen, "kuzoImg", {-260, 9, 0}, {64, 64});
    kuzo.add<engine::Image>("icon/trophy").tint = look::titleText;
    page.kuzoImg = &kuzo;
    GameObject& coin = place(screen, "coinImg", {-260, 9, 0}, {48, 48});
    coin.add<engine::Image>("icon/star").tint = look::titleText;
    page.coinImg = &coin;
    page.kuzoText = &label(screen, "kuzoText", {-200, -80, 0}, 160, "", 26, look::softText);
    page.coinText = &label(screen, "coinText", {0, -80, 0}, 160, "", 26, look::softText);
    page.totalText = &label(screen, "totalText", {200, -80, 0}, 160, "", 30, look::titleText);
    screen.setActive(false);
    return page;
}

// A line's index is the index of its stored counter: level 3 is entry 0, level 9 entry 6, and the
// score targets 500, 2000 and 10000 are entries 7, 8 and 9. Inserting or reordering a line would
// pair headings with the wrong stored values.
std::vector<AchievementLine> achievementLines() {
    std::vector<AchievementLine> lines;
    for (int level = 3; level <= 9; ++level)
        lines.push_back({"Win 3 matches at level " + std::to_string(level), 3});
    lines.push_back({"Reach a score of 500", 500});
    lines.push_back({"Reach a score of 2000", 2000});
    lines.push_back({"Reach a score of 10000", 10000});
    return lines;
}

// Each pass adds one entry to all five lists of the page, which keeps them equally long;
// `achievement::onShow` pairs them by index and stops at the first index one of them lacks.
achievement& buildAchievementScreen(GameObject& parent, const std::vector<AchievementLine>& lines) {
    GameObject& screen = place(parent, "achievementScreen", {0, 0, 0}, {1280, 720});
    screen.add<engine::Panel>(look::backgroundDark);
    auto& page = screen.add<achievement>();
    // Lines are 56 units apart, so ten of them end at 290 - 9 * 56 = -214. A twelfth would sit at
    // -326 and still fit above the lower edge at -360; a thirteenth would not.
    float y = 290;
    for (size_t i = 0; i < lines.size(); ++i, y -= 56) {
        auto& title = label(screen, "title" + std::to_string(i), {-60, y, 0}, 820, lines[i].heading,
                            24, look::softText);
        title.get<engine::TextLabel>()->align = engine::TextAlign::left;
        page.title.emplace_back(&title);
        GameObject& check = place(screen, "checkMark" + std::to_string(i), {420, y, 0}, {40, 40});
        check.add<engine::Image>("icon/check");
        check.add<engine::Button>();
        page.checkMark.emplace_back(&check);
        page.headingText.push_back(lines[i].heading);
        page.targetVal.push_back(lines[i].target);
        page.achievedVal.push_back(0);
    }
    return page;
}

}  // namespace card::kuzo::quelmar

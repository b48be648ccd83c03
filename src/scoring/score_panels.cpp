/*
 * Fills the small screens from two sources: the meaning popup is handed its texts, while the
 * points page and the achievements read the settings store each time they are shown. A value
 * stored while one of those two is open therefore appears only at its next showing.
 */
#include "scoring/score_panels.h"

#include "common/text.h"
#include "platform/components.h"
#include "platform/engine.h"
#include "platform/settings_store.h"
#include "platform/tween.h"
#include "scoring/record_rules.h"

namespace card::kuzo::quelmar {
namespace {

void setText(const engine::Handle& label, const std::string& text) {
    engine::setLabelText(label, text);
}

}  // namespace

void meaningPop::setWord(const std::string& realWord, const std::string& realWordType,
                         const std::string& realWordMeaning) {
    setText(word, realWord);
    setText(wordType, realWordType);
    setText(wordMeaning, realWordMeaning);
}

void pointPage::onShow() {
    const auto& store = engine().require<engine::SettingsStore>();
    kuzoLeft = store.getFloat("kuzoMan");
    coinLeft = store.getFloat("coinLeft");
    // Both icons go back to the start first, otherwise a second showing would slide from where the
    // last one ended. With 2 markers and 20 coins they travel to x 260 and -160, and the total
    // reads 2 * 50 + 20 = 120.
    for (const engine::Handle* icon : {&kuzoImg, &coinImg})
        if (*icon) (*icon)->setLocalPosition({-260, 9, 0});
    if (kuzoImg) tweens().moveLocalX(*kuzoImg, kuzoLeft * 260 - 260, 1).snapping();
    if (coinImg) tweens().moveLocalX(*coinImg, coinLeft * 5 - 260, 1).snapping();
    setText(coinText, common::formatNumber(coinLeft));
    setText(kuzoText, common::formatNumber(kuzoLeft * 50));
    setText(totalText, common::formatNumber(kuzoLeft * 50 + coinLeft));
    startTask(hideLater());
}

engine::Task pointPage::hideLater() {
    co_await engine::wait(5.0);
    object().setActive(false);
}

void achievement::onShow() {
    const auto& store = engine().require<engine::SettingsStore>();
    readAchievedValues(store.getText("achievement"), achievedVal);
    for (size_t i = 0; i < title.size(); ++i) {
        // The lists are screen data of one length; a shorter one leaves its lines alone.
        if (i >= headingText.size() || i >= achievedVal.size() || i >= targetVal.size()) break;
        setText(title[i], achievementTitle(headingText[i], achievedVal[i], targetVal[i]));
        // Reaching the target exactly counts as done: 3 of 3 turns the button off.
        if (i < checkMark.size() && checkMark[i])
            if (auto* b = checkMark[i]->get<engine::Button>())
                b->interactable = achievedVal[i] < targetVal[i];
    }
}

}  // namespace card::kuzo::quelmar

/*
 * Fills the profile panel from the settings store at each showing and slides it into place. onShow
 * starts the picture download as a task and writes the labels without waiting for it; the picture
 * follows when the download answers. The two account helpers turn stored texts into the
 * percentages shown in the labels.
 */
#include "account/profile_page.h"

#include <cmath>
#include <cstdio>

#include "account/profile_picture.h"
#include "common/text.h"
#include "platform/components.h"
#include "platform/engine.h"
#include "platform/scene.h"
#include "platform/settings_store.h"

namespace account {

// played is tested for zero before won is read, so a player without games gets 0 even when won is
// not a number, and nothing is divided by zero. "2" of "3" gives about 66.67.
std::optional<float> winPercentage(std::string_view won, std::string_view played) {
    auto p = common::parseNumber(played);
    if (!p) return std::nullopt;
    if (static_cast<float>(*p) == 0) return 0.0f;
    auto w = common::parseNumber(won);
    if (!w) return std::nullopt;
    return static_cast<float>(*w) / static_cast<float>(*p) * 100.0f;
}

std::string formatN1(float value) {
    if (!std::isfinite(value)) value = 0;
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(value));
    return text;
}

}  // namespace account

namespace {

void setLabel(const engine::Handle& object, const std::string& text) {
    if (auto* label = object ? object->get<engine::TextLabel>() : nullptr) label->text = text;
}

}  // namespace

void profilePage::onShow() {
    const engine::SettingsStore& store = engine().require<engine::SettingsStore>();
    startTask(getFBPicture(store.getText("picUrl")));
    setLabel(profileNameText, store.getText("displayName", "Guest"));

    // x goes back to slideFrom at each showing so that the slide replays; y and z stay as laid
    // out.
    engine::GameObject& panel = object();
    engine::Vec3 at = panel.localPosition();
    panel.setLocalPosition({slideFrom, at.y, at.z});
    tweens().moveLocalX(panel, slideTo, 0.5f).ease(engine::Ease::outBack).snapping();

    setLabel(pointText, "points - " + store.getText("score"));
    setLabel(gamePlayedText, "Games Played - " + store.getText("gamePlayed"));
    auto games = account::winPercentage(store.getText("gameWon"), store.getText("gamePlayed"));
    // Without a games percentage the labels below, medals included, keep the text they had.
    if (!games) return;
    setLabel(winPercGameText, "Win Percentage in Game - " + account::formatN1(*games) + "%");
    auto rounds = account::winPercentage(store.getText("roundWon"), store.getText("roundPlayed"));
    if (!rounds) return;
    setLabel(winPercRoundText, "Win Percentage in Round - " + account::formatN1(*rounds) + "%");
    setLabel(goldNo, store.getText("gold"));
    setLabel(silverNo, store.getText("silver"));
    setLabel(bronzeNo, store.getText("bronze"));
}

// url is taken by value because the coroutine outlives the temporary text that onShow passes.
engine::Task profilePage::getFBPicture(std::string url) {
    // No address or no picture: the slot keeps the default avatar it was built with.
    engine::WebResponse response = co_await account::downloadPicture(engine(), url);
    account::showPicture(profilePic, account::pictureFrom(response));
}

/*
 * Runs the menu: it opens panels or other scenes and keeps the sound caption in step with the
 * volume, which it reads again at each showing.
 */
#include "frontend/menu_page.h"

#include "platform/components.h"
#include "platform/engine.h"
#include "platform/settings_store.h"
#include "platform/sound.h"

namespace {

void show(const engine::Handle& panel) {
    if (panel) panel->setActive(true);
}

}  // namespace

void menuPage::onShow() {
    // Any volume above 0 counts as on; without a sound service the flag keeps its last value.
    if (auto* sound = engine().service<engine::SoundService>()) soundOn = sound->volume() > 0;
    showSoundCaption();
}

void menuPage::showSoundCaption() {
    if (auto* label = soundText ? soundText->get<engine::TextLabel>() : nullptr)
        label->text = soundOn ? "Sound - ON" : "Sound - OFF";
}

void menuPage::changeSoundStatus() {
    soundOn = !soundOn;
    showSoundCaption();
    if (auto* sound = engine().service<engine::SoundService>()) sound->setVolume(soundOn ? 1 : 0);
}

void menuPage::gotoLobby() {
    engine().openScene("levelSelectPage");
}

void menuPage::openLeaderBoard() {
    const auto& store = engine().require<engine::SettingsStore>();
    // A store without fb_id reads as "0", which shows loginPop in place of the leaderboard.
    show(store.getText("fb_id", "0") == "0" ? loginPop : leaderBoard);
}

void menuPage::openLoginPage() {
    engine().openScene("loginPage");
}

void menuPage::openProfile() {
    show(profile);
}

void menuPage::openAchievements() {
    show(achievements);
}

void menuPage::close() {
    object().setActive(false);
}

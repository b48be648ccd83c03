#include "scoring/winner_pop.h"

#include "platform/components.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/settings_store.h"
#include "platform/tween.h"
#include "scoring/round_ads.h"
#include "scoring/round_rules.h"

namespace card::kuzo::quelmar {
namespace {

void copyPicture(const engine::Handle& from, const engine::Handle& to) {
    if (!from || !to) return;
    auto* source = from->get<engine::Image>();
    auto* target = to->get<engine::Image>();
    if (!source || !target) return;
    target->setPicture(source->picturePath());
    target->bitmap = source->bitmap;
}

void copyText(const engine::Handle& from, const engine::Handle& to) {
    if (!from || !to) return;
    auto* source = from->get<engine::TextLabel>();
    auto* target = to->get<engine::TextLabel>();
    if (source && target) target->text = source->text;
}

}  // namespace

void winnerPop::onShow() {
    if (!requestedVideo_) {
        requestedVideo_ = true;
        RequestVideo(engine());
    }
    copyPlayers();
    engine::playChildSound(&object(), "matchEnd");
    const float points = engine().require<engine::SettingsStore>().getFloat("points");
    // The winner's panel is drawn last, on top.
    if (points <= 0 && player2Group)
        player2Group->setAsLastSibling();
    else if (points >= allPoints && player1Group)
        player1Group->setAsLastSibling();
    for (const engine::Handle* panel : {&player1Group, &player2Group})
        if (*panel) tweens().moveLocalX(**panel, 0, 0.3f).ease(engine::Ease::inBack);
    if (burst) burst->setActive(false);
    startTask(farewell());
}

void winnerPop::copyPlayers() {
    copyPicture(player1PicSource, player1Pic);
    copyText(player1Text, player1Name);
    copyPicture(player2PicSource, player2Pic);
    copyText(player2Text, player2Name);
}

engine::Task winnerPop::farewell() {
    co_await engine::wait(1.0);
    if (burst) burst->setActive(true);
    co_await engine::wait(5.0);
    if (leaveThisRoom)
        leaveThisRoom();
    else
        engine::logWarn("winnerPop: no room to leave (leaveThisRoom is not bound)");
    showVideo(engine());
    farewellDone_ = true;
}

void winnerPop::backBtnClicked() {
    engine().openScene("splashScreen");
}

}  // namespace card::kuzo::quelmar

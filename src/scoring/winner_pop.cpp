/*
 * Runs the end of a match: it shows who won, offers a rematch for a limited time and then leads
 * away from the room. `setEnding` has to come before the popup is shown, because `onShow` draws
 * from the stored ending and starts two tasks, one for the trophy and one for the rematch window.
 * The window task polls the rematch state each frame until it closes, then leaves the room and
 * later returns to the levels. `closed_` and `gone_` are shared by that task and the buttons, so
 * that the way out is taken once.
 */
#include "scoring/winner_pop.h"

#include <cmath>

#include "platform/client_config.h"
#include "platform/components.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/tween.h"
#include "scoring/round_ads.h"

namespace card::kuzo::quelmar {
namespace {

void copyPicture(const engine::Handle& from, const engine::Handle& to) {
    if (!from || !to) return;
    auto* source = from->get<engine::Image>();
    auto* target = to->get<engine::Image>();
    // A slot without a downloaded picture keeps the popup's own default.
    if (!source || !target || !source->bitmap) return;
    target->setPicture(source->picturePath());
    target->bitmap = source->bitmap;
    target->tint = engine::Color{1, 1, 1, 1};
    // Half the width turns a square slot into a circle: 130 wide gives a radius of 65.
    target->cornerRadius = to->size().x / 2;
}

void copyText(const engine::Handle& from, const engine::Handle& to) {
    if (!from || !to) return;
    auto* source = from->get<engine::TextLabel>();
    auto* target = to->get<engine::TextLabel>();
    if (source && target) target->text = source->text;
}

void setText(const engine::Handle& label, const std::string& text) {
    engine::setLabelText(label, text);
}

void setActive(const engine::Handle& object, bool active) {
    if (object) object->setActive(active);
}

void setInteractable(const engine::Handle& object, bool on) {
    if (!object) return;
    if (auto* b = object->get<engine::Button>()) b->interactable = on;
}

constexpr engine::Color winnerPanel{0.09f, 0.34f, 0.27f, 1};
constexpr engine::Color loserPanel{0.08f, 0.11f, 0.11f, 1};

void tintPanel(const engine::Handle& object, engine::Color color) {
    if (!object) return;
    if (auto* panel = object->get<engine::Panel>()) panel->color = color;
}

// An unbound hook leaves a warning in the log and the popup carries on.
void run(const std::function<void()>& hook, const char* name) {
    if (hook)
        hook();
    else
        engine::logWarn(std::string("winnerPop: ") + name + " is not bound");
}

}  // namespace

void winnerPop::setEnding(MatchEnding ending) {
    ending_ = std::move(ending);
}

void winnerPop::onShow() {
    // This flag is not reset with the others below, so the video is requested at the first showing
    // only.
    if (!requestedVideo_) {
        requestedVideo_ = true;
        RequestVideo(engine());
    }
    if (auto* config = engine().service<engine::ClientConfig>())
        windowSeconds = config->rematchSeconds;
    // The popup is reused for later matches, so flags left over from the last one would block its
    // buttons.
    closed_ = gone_ = false;
    copyPlayers();
    showEnding();
    engine::playChildSound(&object(), "matchEnd");
    // The winner's panel is drawn last, on top, and lit; the loser's is dimmed.
    const engine::Handle& front = ending_.won ? player1Group : player2Group;
    const engine::Handle& back = ending_.won ? player2Group : player1Group;
    if (front) front->setAsLastSibling();
    tintPanel(front, winnerPanel);
    tintPanel(back, loserPanel);
    if (player1Group) tweens().moveLocalX(*player1Group, -panelX, 0.3f).ease(engine::Ease::inBack);
    if (player2Group) tweens().moveLocalX(*player2Group, panelX, 0.3f).ease(engine::Ease::inBack);
    // The trophy may still be lit from an earlier win; `farewell` lights it again only if this
    // match was won.
    setActive(burst, false);
    startTask(farewell());
    startTask(rematchWindow());
}

void winnerPop::copyPlayers() {
    copyPicture(player1PicSource, player1Pic);
    copyText(player1Text, player1Name);
    copyPicture(player2PicSource, player2Pic);
    copyText(player2Text, player2Name);
}

// Player1's side is always the local player here, whatever the role in the match, so the own
// points go left.
void winnerPop::showEnding() {
    const EndPoints points = endPoints(ending_.points);
    setText(titleText, matchTitle(ending_.won));
    setText(player1Points, pointsLine(points.own));
    setText(player2Points, pointsLine(points.opponent));
    setText(reasonText, ending_.reason);
    setText(medalsText, medalsLine(ending_.medals));
    setActive(rematchBtn, ending_.rematchPossible);
    setInteractable(rematchBtn, true);
    setActive(playAgainBtn, !ending_.rematchPossible);
    setActive(backBtn, true);
}

std::string winnerPop::opponentName() const {
    if (!player2Name) return {};
    auto* label = player2Name->get<engine::TextLabel>();
    return label ? label->text : std::string();
}

RematchSeen winnerPop::seen() const {
    if (link.seen) return link.seen();
    // Without a match there is nobody to play again.
    RematchSeen alone;
    alone.otherLeft = true;
    return alone;
}

// The burst celebrates the winner, a second after the panels are in.
engine::Task winnerPop::farewell() {
    co_await engine::wait(1.0);
    if (!ending_.won || !burst) co_return;
    burst->setAsLastSibling();
    burst->setActive(true);
}

engine::Task winnerPop::rematchWindow() {
    // The window counts real seconds, like the score screen's countdown.
    const double until = engine().clock().realTime() + windowSeconds;
    RematchSeen now = seen();
    for (;;) {
        now = seen();
        // The time left is rounded up for display, so 0.2 seconds still reads as 1.
        const double left = until - engine().clock().realTime();
        const RematchPhase phase = rematchPhase(now, ending_.rematchPossible, left <= 0);
        if (phase == RematchPhase::closed) break;
        setText(statusText,
                rematchLine(now, ending_.rematchPossible,
                            static_cast<int>(std::ceil(std::max(0.0, left))), opponentName()));
        co_await engine::nextFrame();
    }
    closeWindow(now);
    co_await engine::waitRealtime(noticeSeconds);
    // A button may have led away during the notice; without this test the player would be sent to
    // the levels a second time.
    if (gone_) co_return;
    gone_ = true;
    run(link.backToLevels, "backToLevels");
}

// Sets `closed_` first, so a later press on the rematch button does nothing and the back button
// goes straight to the levels.
void winnerPop::closeWindow(const RematchSeen& seen) {
    closed_ = true;
    // A match that ended by the opponent leaving says so already.
    if (ending_.rematchPossible)
        setText(statusText, rematchClosedReason(seen));
    else
        setText(statusText, "");
    setActive(rematchBtn, false);
    setActive(playAgainBtn, true);
    run(link.leaveRoom, "leaveRoom");
    showVideo(engine());
}

// Asks at most once: the button is switched off at once, and `ownAsked` covers a request that is
// already known.
void winnerPop::rematchClicked() {
    if (closed_ || !ending_.rematchPossible || seen().ownAsked) return;
    setInteractable(rematchBtn, false);
    run(link.ask, "ask");
}

// While the window is open, going back declines the rematch; `gone_` then keeps the window task
// from navigating as well.
void winnerPop::backBtnClicked() {
    if (gone_) return;
    gone_ = true;
    if (closed_) return run(link.backToLevels, "backToLevels");
    run(link.decline, "decline");
}

// There is no test of `closed_` because this button is also offered from the start when no rematch
// is possible.
void winnerPop::playAgainClicked() {
    if (gone_) return;
    gone_ = true;
    run(link.playAgain, "playAgain");
}

}  // namespace card::kuzo::quelmar

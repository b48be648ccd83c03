#include "match/match_screen.h"

#include <cassert>

#include "common/text.h"
#include "match/launcher.h"
#include "match/status_lines.h"
#include "platform/components.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/picture_decode.h"
#include "platform/settings_store.h"
#include "platform/web_client.h"
#include "scoring/current_level.h"
#include "table/main_game.h"

namespace card::kuzo::quelmar {
namespace {

constexpr const char* noUrl = "noUrl";

void setText(const engine::Handle& label, const std::string& text) {
    engine::setLabelText(label, text);
}

void setPicture(const engine::Handle& picture,
                const std::shared_ptr<const engine::Bitmap>& bitmap) {
    auto* image = picture->get<engine::Image>();
    assert(image && "the match screen's avatar object has no picture");
    image->bitmap = bitmap;
    image->tint = engine::Color{1, 1, 1, 1};
}

void setActive(const engine::Handle& object, bool active) {
    if (object) object->setActive(active);
}

}  // namespace

Launcher* matchScreen::launcher() const {
    return launch ? launch->get<Launcher>() : nullptr;
}

mainGame* matchScreen::table() const {
    return gameScreen ? gameScreen->get<mainGame>() : nullptr;
}

// Runs in the first frame, before anything is drawn.
void matchScreen::start() {
    auto& names = engine().require<engine::SettingsStore>();
    setText(player1Text, shownName(names.getText("displayName")));
    setText(player2Text, "Searching\u2026");
    setInfoText("connecting");
    // The values the points page shows during the start sequence.
    auto& store = engine().require<engine::SettingsStore>();
    store.setFloat("coinLeft", 51);
    store.setFloat("kuzoMan", 1);
    if (Launcher* l = launcher()) l->Connect(engine::Handle(&object()));
}

void matchScreen::onShow() {
    auto& store = engine().require<engine::SettingsStore>();
    setText(levelText, "Level " + common::formatNumber(currentLevel(store)));
    setText(playerName, shownName(store.getText("displayName")));
    if (store.getText("fb_id", "noId") != "noId") {
        startTask(getFBPicture(store.getText("picUrl")));
    } else if (profileBtn) {
        if (auto* button = profileBtn->get<engine::Button>()) button->interactable = false;
    }
    setActive(profilePic, false);
    // Every match starts from this balance.
    store.setFloat("points", 101);
}

void matchScreen::update() {
    mainGame* t = table();
    if (t && t->dealShown()) skipIntro();
}

void matchScreen::setPlayerNames(const std::string& first, const std::string& second) {
    setText(player1Text, shownName(first));
    setText(player2Text, shownName(second));
}

void matchScreen::setFirstPlayerName(const std::string& name) {
    setText(player1Text, shownName(name));
}

void matchScreen::setInfoText(const std::string& text) {
    // Matchmaking speaks in status names; the player reads their line or nothing.
    setText(infoText, statusLine(text));
}

void matchScreen::updatePlayerName(const std::string& player1Name, const std::string& player2Name,
                                   const std::string& url) {
    object().setActive(true);
    setPlayerNames(player1Name, player2Name);
    setActive(connectingOverlay, false);
    // One introduction per match, whatever the room service repeats.
    if (sequenceStarted_) return;
    sequenceStarted_ = true;
    startTask(oppGetFBPicture(url));
}

void matchScreen::skipIntro() {
    sequenceStarted_ = true;
    dealt_ = true;
    setActive(connectingOverlay, false);
    setActive(pointScreen, false);
    object().setActive(false);
}

namespace {

// Downloads the picture at `url`; nullptr when there is no web client, the request failed
// or the bytes are not a picture. The caller's slot then keeps its default avatar.
struct PictureRequest {
    engine::Completion<engine::WebResponse> done;
    bool sent = false;
};

PictureRequest requestPicture(engine::Engine& engine, const std::string& url) {
    PictureRequest request;
    auto* web = engine.service<engine::WebClient>();
    if (!web || url.empty()) {
        engine::logWarn("no picture download for '" + url + "'");
        return request;
    }
    web->download(url, request.done.setter());
    request.sent = true;
    return request;
}

// The download's answer, or a failure once `seconds` of real time have passed without one:
// an address that accepts and never answers does not hold the match's start.
engine::WebResponse answerOrTimeOut(const engine::Completion<engine::WebResponse>& done) {
    if (done.ready()) return done.value();
    engine::logWarn("WWW Error: no picture within the limit");
    return {false, 0, {}, "no picture within the limit"};
}

std::shared_ptr<const engine::Bitmap> pictureOf(const engine::WebResponse& response) {
    if (!response.ok) {
        engine::logWarn("WWW Error: " + response.error);
        return nullptr;
    }
    return engine::decodePicture(response.text);
}

}  // namespace

// Named by the caller before its co_await: g++ 12 destroys a temporary of a co_await
// expression twice.
engine::WaitAwaiter matchScreen::pictureWait(const engine::Completion<engine::WebResponse>& done) {
    const double deadline = engine().clock().realTime() + pictureSeconds;
    return engine::waitUntil(
        [this, done, deadline] { return done.ready() || engine().clock().realTime() >= deadline; });
}

engine::Task matchScreen::getFBPicture(std::string url) {
    PictureRequest request = requestPicture(engine(), url);
    if (!request.sent) co_return;
    engine::WaitAwaiter answered = pictureWait(request.done);
    co_await answered;
    engine::WebResponse response = answerOrTimeOut(request.done);
    auto bitmap = pictureOf(response);
    if (!bitmap) co_return;
    setPicture(profilePic, bitmap);
    setActive(profilePic, true);
    setPicture(player1CardImg, bitmap);
    setPicture(userProfilePic, bitmap);
}

// Only this download leads on to the start sequence, so a slow own picture never delays
// play; a failed one still does, once it has failed.
engine::Task matchScreen::oppGetFBPicture(std::string url) {
    if (url != noUrl) {
        PictureRequest request = requestPicture(engine(), url);
        if (request.sent) {
            setInfoText(url);
            engine::WaitAwaiter answered = pictureWait(request.done);
            co_await answered;
            engine::WebResponse response = answerOrTimeOut(request.done);
            if (auto bitmap = pictureOf(response)) {
                setPicture(player2CardImg, bitmap);
                setPicture(oppProfilePic, bitmap);
            }
        }
    }
    startTask(startGame());
}

engine::Task matchScreen::startGame() {
    co_await engine::wait(introSeconds);
    setActive(pointScreen, true);
    co_await engine::wait(pointsSeconds);
    setActive(pointScreen, false);
    dealt_ = true;
    // The deal first: hiding this screen ends this task.
    if (mainGame* t = table()) t->dealCard();
    object().setActive(false);
}

}  // namespace card::kuzo::quelmar

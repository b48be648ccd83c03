/*
 * Runs the start-up screen: prepares the stored counters, then decides how to leave the screen. A
 * player without an "fb_id" just waits out the pause; otherwise two tasks run side by side, one
 * for the score, one for the collectables, and the score task leads to the next screen whether its
 * call succeeds, fails or is late. Defaults are written before that decision because the merge and
 * any upload read them. An invitation link can open the game in the meantime.
 */
#include "account/start_up.h"

#include <cassert>

#include "account/backend_call.h"
#include "account/invitation_link.h"
#include "account/profile_sync.h"
#include "account/server_manager.h"
#include "platform/client_config.h"
#include "platform/components.h"
#include "platform/deep_links.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/settings_store.h"

namespace {

constexpr const char* kCountersCreatedAtStart[] = {
    "gold", "silver", "bronze", "gamePlayed", "gameWon", "roundPlayed", "roundWon"};
constexpr const char* kEmptyAchievements = "0,0,0,0,0,0,0,0,0,0,";

// "-1" stands for a missing key, so a stored "-1" counts as absent too and onShow replaces it.
bool absent(const engine::SettingsStore& store, const char* key) {
    return store.getText(key, "-1") == "-1";
}

}  // namespace

// The server object must carry a serverManager, since callers use the reference unchecked. Its
// base address is filled only when empty, so one set by screen data stays.
serverManager& splashScreen::manager() const {
    serverManager* m = server ? server->get<serverManager>() : nullptr;
    assert(m && "the start-up screen's server object carries a serverManager");
    // The manager may sit below this screen and not be shown yet when the sequence starts.
    if (m->baseUrl.empty()) m->baseUrl = playersBaseUrl(engine().require<engine::ClientConfig>());
    return *m;
}

void splashScreen::showInfo(const std::string& text) {
    if (auto* label = infoText ? infoText->get<engine::TextLabel>() : nullptr) label->text = text;
}

void splashScreen::onShow() {
    engine::SettingsStore& store = engine().require<engine::SettingsStore>();
    // Cleared before anything else so that a room from an earlier invitation does not carry over
    // into this run.
    store.deleteKey("personalGame");
    if (absent(store, "achievement")) store.setText("achievement", kEmptyAchievements);
    for (const char* key : kCountersCreatedAtStart)
        if (absent(store, key)) store.setText(key, "0");
    startUpDecision();
}

void splashScreen::start() {
    // The screen never sleeps: the window keeps the screen saver off for the whole run.
    auto* links = engine().service<engine::DeepLinkService>();
    // Without a link service the status reads "missing" and takes the same error path as a service
    // that is not available.
    std::string status = links ? links->status() : std::string("missing");
    if (status == "available") {
        links->setLinkHandler([this](const std::string& address) { OnDynamicLink(address); });
        return;
    }
    std::string message = "Could not resolve all app-services dependencies: " + status;
    engine::logError(message);
    showInfo(message);
    startUpDecision();
}

void splashScreen::onHide() {
    // The handler holds this controller's address, so it is removed when the screen goes.
    if (auto* links = engine().service<engine::DeepLinkService>()) links->setLinkHandler({});
}

void splashScreen::startUpDecision() {
    const engine::SettingsStore& store = engine().require<engine::SettingsStore>();
    // "noId" is the default for a missing key, so a stored "noId" also counts as not signed in.
    if (store.getText("fb_id", "noId") == "noId") {
        startTask(openHomePage());
        return;
    }
    startTask(fetchCollectables());
    startTask(fetchProfile());
}

engine::Task splashScreen::openHomePage() {
    co_await engine::wait(pauseSeconds);
    const engine::SettingsStore& store = engine().require<engine::SettingsStore>();
    // A missing name and a stored "0" both lead to the home screen.
    engine().openScene(store.getText("displayName", "0") != "0" ? "levelSelectPage" : "homePage");
}

std::string splashScreen::createUrl(const std::string& urlEnd, const account::Params& val) {
    engine::logInfo(manager().baseUrl);
    return account::createUrl(manager().baseUrl, urlEnd, val);
}

// Success and an answer without a score go on through openHomePage and its pause; a failed or late
// call opens the home screen at once.
engine::Task splashScreen::fetchProfile() {
    engine::SettingsStore& store = engine().require<engine::SettingsStore>();
    std::string url = createUrl("getplayer-info", {{"id", store.getText("fb_id")}});
    auto answer = manager().call(url);
    // Measured in real time, unlike the pause in game seconds, so stopped game time cannot stretch
    // it. A call made at second 12 is given up at second 17.
    const double deadline = engine().clock().realTime() + profileTimeLimit;
    // Named, not a temporary of the co_await expression: g++ 12 destroyed that temporary
    // twice (seen under valgrind), and it holds the answer's shared state.
    engine::WaitAwaiter answeredOrLate = engine::waitUntil([this, answer, deadline] {
        // The clock test ends the wait when no answer comes. answer is captured by value, so the
        // condition does not depend on the local variable.
        return answer.ready() || engine().clock().realTime() >= deadline;
    });
    co_await answeredOrLate;
    if (!answer.ready()) {
        engine::logWarn("WWW Error: no profile answer within " +
                        std::to_string(static_cast<int>(profileTimeLimit)) + " s");
        engine().openScene("homePage");
        co_return;
    }
    const engine::WebResponse& response = answer.value();
    if (!response.ok) {
        engine().openScene("homePage");
        co_return;
    }
    engine::logInfo(response.text);
    auto score = account::readProfileScore(response.text);
    // No score marker: nothing is stored, and the screen still moves on after the pause.
    if (!score) {
        engine::logWarn("profile answer without a score");
        startTask(openHomePage());
        co_return;
    }
    engine::logInfo("score: " + *score);
    store.setText("score", *score);
    startTask(openHomePage());
}

// Leaves the move to the next screen to fetchProfile, except when the answer arrives with a status
// that is not ok; then it starts openHomePage itself.
engine::Task splashScreen::fetchCollectables() {
    engine::SettingsStore& store = engine().require<engine::SettingsStore>();
    std::string url = account::collectablesDownloadUrl(manager().baseUrl, store.getText("fb_id"));
    engine::WebResponse response = co_await manager().call(url);
    if (!response.ok) co_return;
    account::CollectablesReading reading = account::readCollectables(response.text);
    if (!reading.statusOk) {
        // The backend holds nothing yet: the counters of this phone become its record.
        if (response.text.starts_with("{\"statusCode\":404,")) manager().setCollectables();
        startTask(openHomePage());
        co_return;
    }
    engine::logInfo(account::kOkLinePrefix + response.text);
    // Local values are read here, before the loop below overwrites them in the store.
    auto merged = account::mergeCollectables(
        reading.values, [&store](std::string_view name) { return store.getText(name); });
    // An incomplete answer counts as behind even when each value it holds agrees with the phone's.
    bool backendBehind = !reading.complete();
    for (size_t i = 0; i < merged.size(); ++i) {
        store.setText(merged[i].first, merged[i].second);
        // merged keeps the order of reading.values, so index i names the same collectable in both.
        // Gold "4" here against "3" there merges to "4", differs from the remote text and asks for
        // an upload. That upload reads the store, so it has to wait until the loop has written
        // everything.
        backendBehind = backendBehind || merged[i].second != reading.values[i].second;
    }
    // What this phone counted since the last upload goes back to the backend.
    if (backendBehind) manager().setCollectables();
}

void splashScreen::OnDynamicLink(const std::string& address) {
    engine::logInfo("Received dynamic link " + address);
    showInfo(address);
    const auto& config = engine().require<engine::ClientConfig>();
    auto invitation = account::readInvitationLink(address, config.linkMarker);
    // An address that is no invitation has been logged and shown, but changes nothing in the store
    // and opens no scene.
    if (!invitation) return;
    engine::SettingsStore& store = engine().require<engine::SettingsStore>();
    // Level, room and the "fromDynamic" mark are stored before the scene opens, so the game can
    // find them from its first moment.
    store.setFloat("currentLevel", invitation->level);
    store.setText("personalGame", invitation->room);
    store.setText("fromDynamic", "true");
    engine().openScene("mainGame");
}

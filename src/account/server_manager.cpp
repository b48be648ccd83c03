/*
 * Builds the players API addresses from stored state and sends them. Uploads go to the UploadQueue
 * when the client has one, otherwise straight out through call() in a task of their own. baseUrl
 * must be filled before an address is built; onShow does that when screen data left it empty.
 */
#include "account/server_manager.h"

#include "account/backend_api.h"
#include "account/backend_call.h"
#include "account/collectables.h"
#include "account/upload_queue.h"
#include "platform/client_config.h"
#include "platform/credentials.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/settings_store.h"

// Strips every trailing "/", so "host//" and "host" give the same address; an empty host leaves
// just the players path.
std::string playersBaseUrl(const engine::ClientConfig& config) {
    std::string host = config.backendBaseUrl;
    while (!host.empty() && host.back() == '/') host.pop_back();
    return host + account::kPlayersPath;
}

void serverManager::onShow() {
    if (baseUrl.empty()) baseUrl = playersBaseUrl(engine().require<engine::ClientConfig>());
}

void serverManager::update() {
    if (quitsOnBack && engine().input().backPressed()) engine().quit();
}

// The token is read from the credentials at each call, so a session stored meanwhile is used by
// the next one. Without credentials or a token the call still goes out, just without that header.
engine::Completion<engine::WebResponse> serverManager::call(const std::string& url,
                                                            engine::WebHeaders extraHeaders) {
    engine::logInfo(url);
    if (auto* credentials = engine().service<engine::Credentials>()) {
        std::string token = credentials->get(engine::Credentials::sessionTokenKey);
        if (!token.empty()) extraHeaders.emplace_back(account::kSessionTokenHeader, token);
    }
    return account::sendBackendCall(engine().service<engine::WebClient>(),
                                    engine().require<engine::ClientConfig>().apiKey, url,
                                    std::move(extraHeaders));
}

// A text in changes wins over the stored one; a changed value of another type than text is passed
// over and the stored text is used. With gold stored as "3" and changed to "4", the address
// carries "4" while the store still holds "3".
std::string serverManager::collectablesUrl(const engine::SettingsStore::Entries& changes) const {
    const engine::SettingsStore& store = engine().require<engine::SettingsStore>();
    auto text = [&](const char* key) {
        auto changed = changes.find(key);
        if (changed != changes.end())
            if (auto* value = std::get_if<std::string>(&changed->second)) return *value;
        return store.getText(key);
    };
    account::CollectablesRecord record{text("fb_id"),   text("achievement"), text("gold"),
                                       text("silver"),  text("bronze"),      text("gamePlayed"),
                                       text("gameWon"), text("roundPlayed"), text("roundWon")};
    return account::collectablesUploadUrl(baseUrl, record);
}

void serverManager::setCollectables() {
    std::string url = collectablesUrl();
    // Only the address is queued. The queue adds the session token itself when it sends, so the
    // token need not exist yet here.
    if (auto* queue = engine().service<account::UploadQueue>()) return queue->enqueue(url);
    startTask(sendCollectables(url));
}

// url is a copy held by the coroutine, since the caller's string is gone before the answer
// arrives.
engine::Task serverManager::sendCollectables(std::string url) {
    // The answer's line is written by the call itself; nothing else follows an upload.
    co_await call(url);
}

std::string serverManager::scoreUrl(float points) const {
    const engine::SettingsStore& store = engine().require<engine::SettingsStore>();
    return account::createUrl(
        baseUrl, "getplayer-rank",
        {{"id", store.getText("fb_id")}, {"score", account::formatPoints(points)}});
}

void serverManager::setScore() {
    reportPoints(engine().require<engine::SettingsStore>().getFloat("points"));
}

// The address is built now, so the points and the "fb_id" are those of this moment, even if the
// upload leaves later.
void serverManager::reportPoints(float points) {
    std::string url = scoreUrl(points);
    if (auto* queue = engine().service<account::UploadQueue>()) return queue->enqueue(url);
    startTask(logOnly(std::move(url)));
}

engine::Task serverManager::logOnly(std::string url) {
    co_await call(url);
}

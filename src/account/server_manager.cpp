#include "account/server_manager.h"

#include "account/backend_api.h"
#include "account/backend_call.h"
#include "account/collectables.h"
#include "platform/client_config.h"
#include "platform/credentials.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/settings_store.h"

std::string playersBaseUrl(const engine::ClientConfig& config) {
    std::string host = config.backendBaseUrl;
    while (!host.empty() && host.back() == '/') host.pop_back();
    return host + account::kPlayersPath;
}

void serverManager::onShow() {
    if (baseUrl.empty()) baseUrl = playersBaseUrl(engine().require<engine::ClientConfig>());
}

void serverManager::update() {
    if (engine().input().backPressed()) engine().quit();
}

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

void serverManager::setCollectables() {
    const engine::SettingsStore& store = engine().require<engine::SettingsStore>();
    account::CollectablesRecord record{
        store.getText("fb_id"),   store.getText("achievement"), store.getText("gold"),
        store.getText("silver"),  store.getText("bronze"),      store.getText("gamePlayed"),
        store.getText("gameWon"), store.getText("roundPlayed"), store.getText("roundWon")};
    std::string url = account::collectablesUploadUrl(baseUrl, record);
    startTask(sendCollectables(url));
}

engine::Task serverManager::sendCollectables(std::string url) {
    // The answer's line is written by the call itself; nothing else follows an upload.
    co_await call(url);
}

void serverManager::setScore() {
    const engine::SettingsStore& store = engine().require<engine::SettingsStore>();
    std::string url =
        account::createUrl(baseUrl, "getplayer-rank",
                           {{"id", store.getText("fb_id")},
                            {"score", account::formatPoints(store.getFloat("points"))}});
    startTask(logOnly(std::move(url)));
}

engine::Task serverManager::logOnly(std::string url) {
    co_await call(url);
}

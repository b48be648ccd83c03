#include "frontend/game_client.h"

#include <random>

#include "frontend/scenes.h"
#include "platform/ads_local.h"
#include "platform/log.h"
#include "platform/room_service.h"
#include "platform/web_client.h"

namespace frontend {
namespace {

std::unique_ptr<engine::SettingsStore> openStore(const std::filesystem::path& dataDir) {
    if (dataDir.empty())
        return std::make_unique<engine::SettingsStore>(engine::SettingsStore::inMemory());
    return std::make_unique<engine::SettingsStore>(dataDir / engine::SettingsStore::fileName);
}

}  // namespace

GameClient::GameClient(GameClientOptions options)
    : options_(std::move(options)),
      settings_(openStore(options_.dataDir)),
      random_(options_.seed ? *options_.seed : std::random_device{}()) {
    engine_.provide<engine::SettingsStore>(settings_.get());
    engine_.provide<engine::RandomSource>(&random_);
    engine_.provide<engine::ClientConfig>(&options_.config);
    // Ads load only when the configuration names an ad source (the score screen asks).
    ads_ = std::make_unique<engine::LocalAds>(engine_);
    engine_.provide<engine::AdService>(ads_.get());
    if (auto* web = options_.web) {
        engine_.provide<engine::WebClient>(web);
        engine_.addPoller([web] { web->poll(); });
    }
    if (auto* rooms = options_.rooms) {
        engine_.provide<engine::RoomService>(rooms);
        engine_.addPoller([rooms] { rooms->poll(); });
    }
    registerGameScenes(engine_);
}

GameClient::~GameClient() = default;

void GameClient::open(const std::string& sceneName) {
    std::string name = sceneName.empty() ? std::string(firstScene) : sceneName;
    if (!engine_.hasScene(name)) {
        engine::logWarn("no scene named '" + name + "'; opening " + firstScene);
        name = firstScene;
    }
    engine_.openScene(name);
}

}  // namespace frontend

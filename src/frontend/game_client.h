// One complete game client: its settings store, random source, engine and services, with
// the game's scenes registered. The program runs one; tests and the simulator run several
// in one process, each with its own store, sharing a room hub or servers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/client_config.h"
#include "platform/engine.h"
#include "platform/random_source.h"
#include "platform/settings_store.h"

namespace engine {
class WebClient;
class RoomService;
class LocalAds;
}  // namespace engine

namespace frontend {

struct GameClientOptions {
    engine::ClientConfig config;
    std::filesystem::path dataDir;  // empty: keep the settings in memory only
    std::optional<uint64_t> seed;   // none: a random seed
    // Outside services; the client does not own them. Missing ones leave their
    // features offline (a request fails, the room service is unreachable).
    engine::WebClient* web = nullptr;
    engine::RoomService* rooms = nullptr;
};

class GameClient {
  public:
    explicit GameClient(GameClientOptions options);
    ~GameClient();

    engine::Engine& engine() { return engine_; }
    engine::SettingsStore& settings() { return *settings_; }
    engine::RandomSource& random() { return random_; }
    const engine::ClientConfig& config() const { return options_.config; }

    // Opens the named scene, or the start-up scene when the name is empty.
    void open(const std::string& sceneName = {});

  private:
    GameClientOptions options_;
    std::unique_ptr<engine::SettingsStore> settings_;
    engine::RandomSource random_;
    engine::Engine engine_;
    std::unique_ptr<engine::LocalAds> ads_;  // after engine_: it is the engine's service
};

}  // namespace frontend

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
#include "platform/credentials.h"
#include "platform/engine.h"
#include "platform/random_source.h"
#include "platform/settings_store.h"

namespace engine {
class WebClient;
class RoomService;
class LocalAds;
class SoundService;
class Clipboard;
class DeepLinkService;
class LocalDeepLinks;
class SignInService;
}  // namespace engine

namespace account {
class UploadQueue;
}

namespace frontend {

struct GameClientOptions {
    engine::ClientConfig config;
    std::filesystem::path dataDir;  // empty: keep the settings in memory only
    std::optional<uint64_t> seed;   // none: a random seed
    // Outside services; the client does not own them. Missing ones leave their
    // features offline (a request fails, the room service is unreachable).
    engine::WebClient* web = nullptr;
    engine::RoomService* rooms = nullptr;
    // Missing ones are replaced by the client's own: silent sound, a clipboard of its own,
    // and a link service that only receives what deliverLink() hands it.
    engine::SoundService* sound = nullptr;
    engine::Clipboard* clipboard = nullptr;
    engine::DeepLinkService* links = nullptr;
    // Missing: the client signs in with the configured OpenID Connect providers itself.
    engine::SignInService* signIn = nullptr;
};

class GameClient {
  public:
    explicit GameClient(GameClientOptions options);
    ~GameClient();

    engine::Engine& engine() { return engine_; }
    engine::SettingsStore& settings() { return *settings_; }
    engine::Credentials& credentials() { return *credentials_; }
    engine::RandomSource& random() { return random_; }
    const engine::ClientConfig& config() const { return options_.config; }
    account::UploadQueue& uploads() { return *uploads_; }

    // Opens the named scene, or the start-up scene when the name is empty. "SCENE/PANEL"
    // opens the scene and shows the panel of that name in it.
    void open(const std::string& sceneName = {});

    // Hands a received link to the client's own link service (when no other was given).
    void deliverLink(const std::string& address);

  private:
    void showPanel(const std::string& panel);
    void returnToStartUpForLink(engine::LocalDeepLinks& links);

    GameClientOptions options_;
    std::unique_ptr<engine::SettingsStore> settings_;
    std::unique_ptr<engine::Credentials> credentials_;
    engine::RandomSource random_;
    // Before engine_: its scene still reaches them while it closes.
    std::unique_ptr<engine::SoundService> ownSound_;
    std::unique_ptr<engine::Clipboard> ownClipboard_;
    std::unique_ptr<engine::LocalDeepLinks> ownLinks_;
    std::unique_ptr<engine::SignInService> ownSignIn_;
    // The scene's last screens may still queue an upload as it unloads.
    std::unique_ptr<account::UploadQueue> uploads_;
    engine::Engine engine_;
    std::unique_ptr<engine::LocalAds> ads_;  // after engine_: it is the engine's service
};

}  // namespace frontend

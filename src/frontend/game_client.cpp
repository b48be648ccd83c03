#include "frontend/game_client.h"

#include <random>

#include "account/upload_queue.h"
#include "frontend/scenes.h"
#include "platform/ads_local.h"
#include "platform/clipboard.h"
#include "platform/deep_links.h"
#include "platform/log.h"
#include "platform/room_service.h"
#include "platform/sign_in_oidc.h"
#include "platform/sound.h"
#include "platform/web_client.h"

namespace frontend {
namespace {

std::unique_ptr<engine::SettingsStore> openStore(const std::filesystem::path& dataDir) {
    if (dataDir.empty())
        return std::make_unique<engine::SettingsStore>(engine::SettingsStore::inMemory());
    return std::make_unique<engine::SettingsStore>(dataDir / engine::SettingsStore::fileName);
}

std::unique_ptr<engine::Credentials> openCredentials(const std::filesystem::path& dataDir) {
    if (dataDir.empty())
        return std::make_unique<engine::Credentials>(engine::Credentials::inMemory());
    return std::make_unique<engine::Credentials>(dataDir / engine::Credentials::fileName);
}

// The configured providers; the "google" one takes the web client id when it names none.
std::unique_ptr<engine::SignInService> makeSignIn(const engine::ClientConfig& config) {
    engine::OidcSignInOptions options;
    for (const engine::SignInProviderConfig& provider : config.signInProviders) {
        std::string clientId = provider.clientId;
        if (clientId.empty() && provider.name == "google") clientId = config.googleWebClientId;
        options.providers.push_back({provider.name, provider.issuer, clientId});
    }
    return std::make_unique<engine::OidcSignIn>(std::move(options));
}

}  // namespace

GameClient::GameClient(GameClientOptions options)
    : options_(std::move(options)),
      settings_(openStore(options_.dataDir)),
      credentials_(openCredentials(options_.dataDir)),
      random_(options_.seed ? *options_.seed : std::random_device{}()) {
    engine_.provide<engine::SettingsStore>(settings_.get());
    engine_.provide<engine::Credentials>(credentials_.get());
    engine_.provide<engine::RandomSource>(&random_);
    engine_.provide<engine::ClientConfig>(&options_.config);
    // Ads load only when the configuration names an ad source (the score screen asks).
    ads_ = std::make_unique<engine::LocalAds>(engine_);
    engine_.provide<engine::AdService>(ads_.get());
    if (auto* web = options_.web) {
        engine_.provide<engine::WebClient>(web);
        engine_.addPoller([web] { web->poll(); });
    }
    // After the web client's poller: an answer is taken in the frame it arrives. What an
    // earlier run left queued goes out from the first frame on.
    uploads_ = std::make_unique<account::UploadQueue>(engine_);
    engine_.provide<account::UploadQueue>(uploads_.get());
    engine_.addPoller([uploads = uploads_.get()] { uploads->poll(); });
    if (auto* rooms = options_.rooms) {
        engine_.provide<engine::RoomService>(rooms);
        engine_.addPoller([rooms] { rooms->poll(); });
    }
    if (!options_.sound) ownSound_ = std::make_unique<engine::SilentSound>();
    engine_.provide<engine::SoundService>(options_.sound ? options_.sound : ownSound_.get());
    if (!options_.clipboard) ownClipboard_ = std::make_unique<engine::LocalClipboard>();
    engine_.provide<engine::Clipboard>(options_.clipboard ? options_.clipboard
                                                          : ownClipboard_.get());
    if (options_.links) {
        engine_.provide<engine::DeepLinkService>(options_.links);
    } else {
        ownLinks_ = std::make_unique<engine::LocalDeepLinks>();
        engine_.provide<engine::DeepLinkService>(ownLinks_.get());
        engine_.addPoller([this, links = ownLinks_.get()] {
            links->poll();
            returnToStartUpForLink(*links);
        });
    }
    if (!options_.signIn) ownSignIn_ = makeSignIn(options_.config);
    engine::SignInService* signIn = options_.signIn ? options_.signIn : ownSignIn_.get();
    engine_.provide<engine::SignInService>(signIn);
    engine_.addPoller([signIn] { signIn->poll(); });
    registerGameScenes(engine_);
}

GameClient::~GameClient() = default;

// Only the start-up screen handles links. A link that arrives while the player is on the
// home, sign-in or level screen takes the player there, so that it opens its match; during
// a match it waits for the return to the start-up screen after the match.
void GameClient::returnToStartUpForLink(engine::LocalDeepLinks& links) {
    const std::string& scene = engine_.sceneName();
    if (scene == firstScene || scene == "mainGame" || scene.empty()) return;
    if (!links.waitsForHandler()) return;
    engine::logInfo("a link arrived: back to the start-up screen to open it");
    engine_.openScene(firstScene);
}

void GameClient::deliverLink(const std::string& address) {
    if (ownLinks_) ownLinks_->deliver(address);
}

void GameClient::open(const std::string& sceneName) {
    std::string name = sceneName.empty() ? std::string(firstScene) : sceneName;
    std::string panel;
    if (size_t slash = name.find('/'); slash != std::string::npos) {
        panel = name.substr(slash + 1);
        name.resize(slash);
    }
    if (!engine_.hasScene(name)) {
        engine::logWarn("no scene named '" + name + "'; opening " + firstScene);
        name = firstScene;
    }
    engine_.openScene(name);
    if (!panel.empty()) showPanel(panel);
}

void GameClient::showPanel(const std::string& panel) {
    engine::Scene* scene = engine_.scene();
    engine::GameObject* found = scene ? scene->findDeep(panel) : nullptr;
    if (!found) {
        engine::logWarn("no panel named '" + panel + "' in " + engine_.sceneName());
        return;
    }
    // Its parents first, so that the panel's own showing sees the screen it sits on.
    std::vector<engine::GameObject*> chain;
    for (engine::GameObject* o = found; o; o = o->parent()) chain.push_back(o);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->setActive(true);
}

}  // namespace frontend

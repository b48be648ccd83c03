/*
 * Passes ad requests on to the engine's ad service, which is looked up on each call, so no pointer
 * to it is held here. An ad has to be requested well before it is shown, because showing acts on
 * one that has already loaded.
 */
#include "scoring/round_ads.h"

#include "platform/ads.h"
#include "platform/client_config.h"
#include "platform/engine.h"

namespace card::kuzo::quelmar {
namespace {

// The configured unit of each kind; empty without a configuration.
std::string unitOf(const engine::Engine& engine, engine::AdKind kind) {
    const auto* config = engine.service<engine::ClientConfig>();
    if (!config) return {};
    return kind == engine::AdKind::interstitial ? config->adInterstitialId : config->adRewardedId;
}

// Without a configuration the request still goes out, with an empty unit.
void request(engine::Engine& engine, engine::AdKind kind) {
    if (auto* ads = engine.service<engine::AdService>()) ads->load(kind, unitOf(engine, kind));
}

// False means nothing was shown, so the caller has no ad to wait for.
bool showIfLoaded(engine::Engine& engine, engine::AdKind kind) {
    auto* ads = engine.service<engine::AdService>();
    if (!ads || !ads->isLoaded(kind)) return false;
    ads->show(kind);
    return true;
}

}  // namespace

void initialiseAds(engine::Engine& engine) {
    auto* ads = engine.service<engine::AdService>();
    const auto* config = engine.service<engine::ClientConfig>();
    // Starting needs both the service and the configuration that holds the identifier.
    if (ads && config) ads->initialise(config->adAppId);
}

void RequestInterstitial(engine::Engine& engine) {
    request(engine, engine::AdKind::interstitial);
}

bool showInter(engine::Engine& engine) {
    return showIfLoaded(engine, engine::AdKind::interstitial);
}

bool adShowing(engine::Engine& engine) {
    auto* ads = engine.service<engine::AdService>();
    return ads && ads->showing();
}

void RequestVideo(engine::Engine& engine) {
    request(engine, engine::AdKind::rewardedVideo);
}

void showVideo(engine::Engine& engine) {
    // The result is dropped: a video that has not loaded is passed over silently.
    showIfLoaded(engine, engine::AdKind::rewardedVideo);
}

}  // namespace card::kuzo::quelmar

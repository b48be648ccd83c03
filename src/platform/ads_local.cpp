/*
 * Plays the part of an ad network with two timed slots and a placeholder built from ordinary game
 * objects. A load stamps its slot with the time it will be ready, isLoaded compares that with the
 * engine's real-time clock, and show empties the slot and adds the overlay to the current scene.
 * Whether an ad is up is not stored: showing() looks for the overlay by name. initialise has to
 * come before load, which is ignored without an application identifier.
 */
#include "platform/ads_local.h"

#include "platform/components.h"
#include "platform/controller.h"
#include "platform/engine.h"
#include "platform/log.h"

namespace engine {
namespace {

constexpr Color shade{0.02f, 0.02f, 0.03f, 0.92f};
constexpr Color card{0.95f, 0.95f, 0.92f, 1};
constexpr Color ink{0.10f, 0.10f, 0.12f, 1};
constexpr Color marker{0.96f, 0.62f, 0.20f, 1};

// Takes the placeholder down after its time, real time so a paused game still ends it.
class AdOverlay : public Controller {
  public:
    explicit AdOverlay(double seconds) : seconds_(seconds) {}
    void onShow() override { startTask(closeLater()); }
    void close() { object().destroy(); }

  private:
    Task closeLater() {
        co_await waitRealtime(seconds_);
        close();
    }
    double seconds_;
};

TextLabel& addLabel(GameObject& parent, const std::string& name, Vec3 at, const std::string& text,
                    float size, Color color) {
    GameObject& o = parent.addChild(name);
    o.setLocalPosition(at);
    // The height follows the text size: a size of 54 gives a label 75.6 high.
    o.setSize({700, size * 1.4f});
    auto& label = o.add<TextLabel>(text, size);
    label.color = color;
    return label;
}

void buildOverlay(GameObject& root, AdKind kind, double seconds) {
    GameObject& overlay = root.addChild(LocalAds::overlayName);
    overlay.setSize({1280, 720});
    overlay.add<Panel>(shade);  // takes every pointer event meant for the screen below
    GameObject& box = overlay.addChild("adBox");
    box.setSize({760, 400});
    box.add<Panel>(card, 18);
    addLabel(box, "adTitle", {0, 110, 0}, "Advertisement", 54, ink).bold = true;
    addLabel(
        box, "adKind", {0, 30, 0},
        kind == AdKind::interstitial ? "Interstitial placeholder" : "Rewarded video placeholder",
        26, ink);
    addLabel(box, "adNote", {0, -30, 0}, "No ad network is connected on this machine", 20, ink);
    // Added before the close button, whose callback holds a reference to this controller.
    auto& overlayController = overlay.add<AdOverlay>(seconds);
    GameObject& close = box.addChild("closeAd");
    close.setLocalPosition({0, -130, 0});
    close.setSize({200, 60});
    close.add<Panel>(marker, 14);
    close.add<TextLabel>("Close", 26).color = ink;
    close.add<Button>([&overlayController] { overlayController.close(); });
}

}  // namespace

AdService::~AdService() = default;

// The engine is kept by reference and must outlive this object, since its clock and scene are read
// on later calls.
LocalAds::LocalAds(Engine& engine, LocalAdsOptions options) : engine_(engine), options_(options) {}

void LocalAds::initialise(const std::string& appId) {
    appId_ = appId;
}

void LocalAds::load(AdKind kind, const std::string& unitId) {
    if (!enabled() || unitId.empty()) return;
    // Overwriting the slot restarts the wait: with a delay of 1 second, loads at 10.0 and 10.6
    // give an ad ready at 11.6.
    slot(kind) = {true, engine_.clock().realTime() + options_.loadSeconds};
}

bool LocalAds::isLoaded(AdKind kind) const {
    const Slot& s = slot(kind);
    // The flag is needed because an empty slot has a ready time of 0, which the clock has already
    // reached.
    return s.requested && engine_.clock().realTime() >= s.readyAt;
}

bool LocalAds::showing() const {
    Scene* scene = engine_.scene();
    GameObject* overlay = scene ? scene->find(overlayName) : nullptr;
    return overlay && overlay->activeInHierarchy();
}

void LocalAds::show(AdKind kind) {
    if (!isLoaded(kind)) return;
    // Emptied before the scene is looked up, so the ad is used up even when there is no scene to
    // show it in.
    slot(kind) = {};
    Scene* scene = engine_.scene();
    if (!scene) return;
    // Both placeholders would carry the same name, by which showing() finds them, so the old one
    // goes first.
    if (GameObject* old = scene->find(overlayName)) old->destroy();
    buildOverlay(scene->root(), kind, options_.showSeconds);
    ++shown_;
    logInfo(kind == AdKind::interstitial ? "ad shown: interstitial" : "ad shown: rewarded video");
}

}  // namespace engine

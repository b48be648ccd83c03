// The ad layer of this machine: no ad network behind it. A load finishes after a short
// real-time delay when an application identifier and a unit identifier are configured; a
// shown ad is a clearly marked placeholder ("Advertisement", with a close control) that
// covers the current scene's screen for a few seconds or until closed.
#pragma once

#include <string>

#include "platform/ads.h"

namespace engine {

class Engine;

struct LocalAdsOptions {
    double loadSeconds = 1.0;  // real time from a load to "loaded"
    double showSeconds = 4.0;  // real time the placeholder stays up unless closed
};

class LocalAds : public AdService {
  public:
    explicit LocalAds(Engine& engine, LocalAdsOptions options = {});

    void initialise(const std::string& appId) override;
    void load(AdKind kind, const std::string& unitId) override;
    bool isLoaded(AdKind kind) const override;
    void show(AdKind kind) override;
    bool showing() const override;

    // The name of the placeholder object, the last child of the scene's root while up.
    static constexpr const char* overlayName = "advertisement";
    bool enabled() const { return !appId_.empty(); }
    int shownCount() const { return shown_; }

  private:
    struct Slot {
        bool requested = false;
        double readyAt = 0;  // real time
    };
    Slot& slot(AdKind kind) { return kind == AdKind::interstitial ? interstitial_ : video_; }
    const Slot& slot(AdKind kind) const {
        return kind == AdKind::interstitial ? interstitial_ : video_;
    }

    Engine& engine_;
    LocalAdsOptions options_;
    std::string appId_;
    Slot interstitial_, video_;
    int shown_ = 0;
};

}  // namespace engine

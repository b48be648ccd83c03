// Full-screen advertisements: one interstitial and one rewarded video, each loaded ahead
// of time and shown only when its load has finished. The game grants nothing for a
// watched video and handles no ad event; a failed or slow load just means no ad.
#pragma once

#include <string>

namespace engine {

enum class AdKind { interstitial, rewardedVideo };

class AdService {
  public:
    virtual ~AdService();
    // Starts the ad layer for an application identifier; an empty one keeps ads off.
    virtual void initialise(const std::string& appId) = 0;
    // Loads an ad of this kind for a unit identifier, replacing one loaded or loading
    // before. Does nothing while the layer is off or the unit identifier is empty.
    virtual void load(AdKind kind, const std::string& unitId) = 0;
    virtual bool isLoaded(AdKind kind) const = 0;
    // Shows the loaded ad of this kind, which is then used up; nothing when none is loaded.
    virtual void show(AdKind kind) = 0;
    // Whether a shown ad still covers the screen (it takes the player's input meanwhile).
    virtual bool showing() const { return false; }
};

}  // namespace engine

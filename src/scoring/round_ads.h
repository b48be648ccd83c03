// The game's use of the ad layer between rounds and at a match's end: an interstitial is
// requested each time the score screen opens and shown when its countdown ends, before the
// next round is dealt (the deal, and with it the turn timer, waits until it is closed); a rewarded
// video is requested when the winner popup first opens and shown at the end of its farewell. Each
// call is a no-op without an ad layer (none provided, or no ad source configured), so a match never
// waits for or depends on an ad.
#pragma once

namespace engine {
class Engine;
}

namespace card::kuzo::quelmar {

// Starts the ad layer with the configured application identifier (empty: ads stay off).
void initialiseAds(engine::Engine& engine);
void RequestInterstitial(engine::Engine& engine);
// Shows the interstitial when one has loaded; true when it did.
bool showInter(engine::Engine& engine);
// Whether an ad covers the screen.
bool adShowing(engine::Engine& engine);
void RequestVideo(engine::Engine& engine);
void showVideo(engine::Engine& engine);

}  // namespace card::kuzo::quelmar

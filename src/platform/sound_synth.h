// The game's sounds, made by the program itself at start: short tones and noise bursts
// shaped by envelopes, as 16-bit mono samples. No sound file comes from anywhere.
//   "cardTake", "cardShuffle"  a card moving: a soft swish / a run of swishes
//   "turnStart"                two rising notes
//   "timerWarning"             a short high tick
//   "roundWon", "roundLost"    a rising / a falling three-note figure
//   "matchEnd"                 a chord that rings out
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace engine {

inline constexpr int soundSampleRate = 44100;

// The samples of a clip; empty for a name the game has no sound for.
std::vector<int16_t> synthesizeClip(std::string_view clip, int sampleRate = soundSampleRate);

// Every clip name synthesizeClip knows.
const std::vector<std::string_view>& soundClipNames();

}  // namespace engine

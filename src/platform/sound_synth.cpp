/*
 * Turns a clip name into 16-bit mono samples by arithmetic alone. A name is looked up as a short
 * list of notes, and each note is added, shaped by its envelope, into one floating-point buffer
 * that is clamped and converted at the end. The noise generator starts from a fixed seed on each
 * render, so the same name and rate give the same samples.
 */
#include "platform/sound_synth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace engine {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Note {
    double frequency;      // Hz; 0 for noise
    double start, length;  // seconds
    double loudness;       // 0..1
};

// Deterministic noise, so that every run sounds the same.
class Noise {
  public:
    double next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        // The top 53 bits fill a double exactly, giving 0 to just under 1, which is then stretched
        // to -1 up to just under 1.
        return static_cast<double>(state_ >> 11) / static_cast<double>(1ull << 53) * 2 - 1;
    }

  private:
    uint64_t state_ = 0x9e3779b97f4a7c15ull;
};

// A fast attack and an exponential fall.
double envelope(double t, double length) {
    // The rise takes 5 ms, or a quarter of the note if that is shorter, as for notes under 20 ms.
    // The fall reaches roughly exp(-4), about 0.02, by the note's end, so the cut-off there is
    // barely heard.
    const double attack = std::min(0.005, length / 4);
    if (t < attack) return t / attack;
    return std::exp(-4.0 * (t - attack) / length);
}

std::vector<int16_t> render(const std::vector<Note>& notes, int rate) {
    double end = 0;
    for (const Note& n : notes) end = std::max(end, n.start + n.length);
    // Sized by the note that ends last, not by the sum of lengths, since notes may overlap:
    // "turnStart" ends at 0.12 + 0.25 = 0.37 s.
    std::vector<double> mix(static_cast<size_t>(end * rate) + 1, 0.0);
    Noise noise;
    // Filter and noise state carry over from note to note, so the swishes of a shuffle differ from
    // each other.
    double filtered = 0;
    for (const Note& n : notes) {
        size_t first = static_cast<size_t>(n.start * rate);
        size_t count = static_cast<size_t>(n.length * rate);
        for (size_t i = 0; i < count && first + i < mix.size(); ++i) {
            double t = static_cast<double>(i) / rate;
            double wave;
            if (n.frequency > 0) {
                // A sine with a little of its octave: a soft bell.
                double phase = 2 * kPi * n.frequency * t;
                wave = std::sin(phase) * 0.8 + std::sin(2 * phase) * 0.2;
            } else {
                // Low-passed noise: a card sliding on felt.
                filtered += (noise.next() - filtered) * 0.35;
                wave = filtered;
            }
            mix[first + i] += wave * envelope(t, n.length) * n.loudness;
        }
    }
    std::vector<int16_t> samples(mix.size());
    // Overlapping notes can add up past full scale (the "matchEnd" loudnesses total 1.35), and
    // without the clamp the cast to int16_t could overflow.
    for (size_t i = 0; i < mix.size(); ++i)
        samples[i] = static_cast<int16_t>(std::clamp(mix[i], -1.0, 1.0) * 30000);
    return samples;
}

std::vector<Note> notesOf(std::string_view clip) {
    // Frequencies of the notes used: C5 E5 G5 C6, and A4 F4 D4 for the falling figure.
    constexpr double c5 = 523.25, e5 = 659.25, g5 = 783.99, c6 = 1046.5;
    constexpr double a4 = 440.0, f4 = 349.23, d4 = 293.66;
    if (clip == "cardTake") return {{0, 0, 0.12, 0.7}};
    if (clip == "cardShuffle") {
        std::vector<Note> swishes;
        // Each swish lasts 0.09 s but the next starts after 0.07 s, so neighbours overlap by 0.02
        // s; the last ends at 0.44 s.
        for (int i = 0; i < 6; ++i) swishes.push_back({0, i * 0.07, 0.09, 0.6});
        return swishes;
    }
    if (clip == "turnStart") return {{e5, 0, 0.18, 0.5}, {g5, 0.12, 0.25, 0.5}};
    if (clip == "timerWarning") return {{c6 * 1.5, 0, 0.06, 0.45}};
    if (clip == "roundWon") return {{c5, 0, 0.2, 0.5}, {e5, 0.14, 0.2, 0.5}, {g5, 0.28, 0.4, 0.55}};
    if (clip == "roundLost")
        return {{a4, 0, 0.22, 0.5}, {f4, 0.18, 0.22, 0.5}, {d4, 0.36, 0.5, 0.5}};
    if (clip == "matchEnd")
        return {
            {c5, 0, 1.2, 0.35}, {e5, 0.05, 1.2, 0.35}, {g5, 0.1, 1.2, 0.35}, {c6, 0.15, 1.2, 0.3}};
    return {};
}

}  // namespace

std::vector<int16_t> synthesizeClip(std::string_view clip, int sampleRate) {
    std::vector<Note> notes = notesOf(clip);
    // A rate of zero or less must stop here, because render divides by it and sizes its buffer
    // from it.
    if (notes.empty() || sampleRate <= 0) return {};
    return render(notes, sampleRate);
}

const std::vector<std::string_view>& soundClipNames() {
    // Keep this list in step with the names in notesOf: SdlSound::open loads only what is listed.
    // The views point at string literals, so they stay valid.
    static const std::vector<std::string_view> names = {"cardTake",     "cardShuffle", "turnStart",
                                                        "timerWarning", "roundWon",    "roundLost",
                                                        "matchEnd"};
    return names;
}

}  // namespace engine

/*
 * Checks sound at three levels: the samples generated for each clip name, playback through SDL,
 * and the path from a scene object to the engine's sound service. The synthesizer is tested
 * without a device, and the SDL test skips itself where no audio driver opens. The scene test puts
 * a recording service in the engine, so what was played can be read back as a list of names.
 */
#include "platform/sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/components.h"
#include "platform/engine.h"
#include "platform/sound_sdl.h"
#include "platform/sound_synth.h"

namespace engine {
namespace {

TEST(SoundSynth, EveryClipIsAShortAudibleSoundOfItsOwn) {
    std::vector<std::vector<int16_t>> clips;
    for (std::string_view name : soundClipNames()) {
        std::vector<int16_t> samples = synthesizeClip(name);
        double seconds = double(samples.size()) / soundSampleRate;
        EXPECT_GT(seconds, 0.05) << name;
        EXPECT_LT(seconds, 2.0) << name;
        int peak = 0;
        // Widening to int first keeps the absolute value of -32768 representable. The peak is
        // compared with 3000 out of a full scale of 32767.
        for (int16_t s : samples) peak = std::max(peak, std::abs(int(s)));
        EXPECT_GT(peak, 3000) << name << " is too quiet to hear";
        EXPECT_EQ(samples, synthesizeClip(name)) << name << " sounds the same every run";
        // Compares with the clips already collected and is then added to them, so by the end every
        // pair has been compared once.
        for (const auto& other : clips) EXPECT_NE(samples, other) << name;
        clips.push_back(std::move(samples));
    }
    EXPECT_TRUE(synthesizeClip("noSuchClip").empty());
}

TEST(SdlSound, PlaysEveryClipAndFollowsTheVolume) {
    auto sound = SdlSound::open();
    if (!sound) GTEST_SKIP() << "SDL has no audio driver here";
    for (std::string_view name : soundClipNames()) sound->play(name);
    sound->play("noSuchClip");
    // Playing at volume zero must work like any other call. The 3 set afterwards is out of range
    // and is clamped to 1.
    sound->setVolume(0);
    EXPECT_EQ(sound->volume(), 0);
    sound->play("cardTake");
    sound->setVolume(3);
    EXPECT_EQ(sound->volume(), 1);
}

// Stands in for the audio device: it keeps each clip name in order, copied because the view may
// not outlive the call, and stores the volume unclamped.
class RecordingSound : public SoundService {
  public:
    void play(std::string_view clip) override { played.emplace_back(clip); }
    void setVolume(float v) override { volume_ = v; }
    float volume() const override { return volume_; }
    std::vector<std::string> played;
    float volume_ = 1;
};

TEST(SoundSource, PlaysThroughTheEnginesServiceAndIsCounted) {
    Engine engine;
    RecordingSound sound;
    engine.provide<SoundService>(&sound);
    Handle table;
    // The handle is set when this builder runs, so it is used only after openScene.
    engine.registerScene("s", [&](Scene& scene) {
        GameObject& o = scene.root().addChild("table");
        o.addChild("cardTake").add<SoundSource>("cardTake");
        table = &o;
    });
    engine.openScene("s");
    playChildSound(table, "cardTake");
    // A child that does not exist is passed over: nothing is played, and the count below stays at
    // 1.
    playChildSound(table, "notThere");
    EXPECT_EQ(sound.played, std::vector<std::string>{"cardTake"});
    EXPECT_EQ(table->find("cardTake")->get<SoundSource>()->plays, 1);
}

}  // namespace
}  // namespace engine

// SdlSound in the browser, on SDL's own audio device (the page's audio context): the
// synthesized clips are mixed here, in the device's callback, over what is playing.
// The browser runs that callback on the page's one thread, between frames, so the list
// of voices needs no lock.
#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/log.h"
#include "platform/sound_sdl.h"
#include "platform/sound_synth.h"

namespace engine {

namespace {

constexpr std::size_t maxVoices = 16;

struct Voice {
    const std::vector<int16_t>* samples;
    std::size_t at;
};

struct Mixer {
    SDL_AudioDeviceID device = 0;
    std::vector<Voice> voices;
    float volume = 1;
};

Mixer mixer;

void mix(void*, Uint8* stream, int bytes) {
    auto* out = reinterpret_cast<int16_t*>(stream);
    const std::size_t count = static_cast<std::size_t>(bytes) / sizeof(int16_t);
    for (std::size_t i = 0; i < count; ++i) {
        int sum = 0;
        for (Voice& v : mixer.voices)
            if (v.at < v.samples->size()) sum += (*v.samples)[v.at++];
        out[i] =
            static_cast<int16_t>(std::clamp(static_cast<int>(sum * mixer.volume), -32768, 32767));
    }
    std::erase_if(mixer.voices, [](const Voice& v) { return v.at >= v.samples->size(); });
}

}  // namespace

struct SdlSound::Clip {
    std::vector<int16_t> samples;
};

std::unique_ptr<SdlSound> SdlSound::open() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        logWarn(std::string("no sound: ") + SDL_GetError());
        return nullptr;
    }
    SDL_AudioSpec wanted{}, got{};  // SDL converts to the device's own format
    wanted.freq = soundSampleRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = 1024;
    wanted.callback = &mix;
    mixer.device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &got, 0);
    if (mixer.device == 0) {
        logWarn(std::string("no sound: ") + SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    std::unique_ptr<SdlSound> sound(new SdlSound());
    for (std::string_view name : soundClipNames()) {
        auto clip = std::make_unique<Clip>();
        clip->samples = synthesizeClip(name, wanted.freq);
        if (!clip->samples.empty()) sound->clips_.emplace(std::string(name), std::move(clip));
    }
    SDL_PauseAudioDevice(mixer.device, 0);
    logInfo("sound on: " + std::to_string(sound->clips_.size()) + " clips");
    return sound;
}

SdlSound::~SdlSound() {
    SDL_CloseAudioDevice(mixer.device);
    mixer = Mixer{};
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlSound::play(std::string_view clip) {
    auto it = clips_.find(clip);
    if (it == clips_.end() || volume_ <= 0) return;
    if (mixer.voices.size() >= maxVoices) mixer.voices.erase(mixer.voices.begin());
    mixer.voices.push_back({&it->second->samples, 0});
}

void SdlSound::setVolume(float volume) {
    volume_ = std::clamp(volume, 0.0f, 1.0f);
    mixer.volume = volume_;
}

}  // namespace engine

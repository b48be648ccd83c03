/*
 * Opens SDL_mixer's output, renders every known clip into memory once, then plays clips by name
 * from that map. open() and the destructor mirror each other: the subsystem and the mixer are
 * brought up in one order and taken down in the reverse.
 */
#include "platform/sound_sdl.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>

#include "platform/log.h"
#include "platform/sound_synth.h"

namespace engine {

struct SdlSound::Clip {
    std::vector<int16_t> samples;  // owned here: the chunk only points at them
    Mix_Chunk* chunk = nullptr;
    ~Clip() {
        if (chunk) Mix_FreeChunk(chunk);
    }
};

std::unique_ptr<SdlSound> SdlSound::open() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        logWarn(std::string("no sound: ") + SDL_GetError());
        return nullptr;
    }
    if (Mix_OpenAudio(soundSampleRate, AUDIO_S16SYS, 1, 1024) != 0) {
        logWarn(std::string("no sound: ") + Mix_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    Mix_AllocateChannels(16);
    std::unique_ptr<SdlSound> sound(new SdlSound());
    for (std::string_view name : soundClipNames()) {
        auto clip = std::make_unique<Clip>();
        clip->samples = synthesizeClip(name);
        // The chunk borrows the vector's buffer without copying, so samples must not be resized
        // afterwards. Moving the unique_ptr into the map leaves the Clip, and so the buffer, where
        // it is.
        clip->chunk =
            Mix_QuickLoad_RAW(reinterpret_cast<Uint8*>(clip->samples.data()),
                              static_cast<Uint32>(clip->samples.size() * sizeof(int16_t)));
        if (clip->chunk) sound->clips_.emplace(std::string(name), std::move(clip));
    }
    logInfo("sound on: " + std::to_string(sound->clips_.size()) + " clips");
    return sound;
}

SdlSound::~SdlSound() {
    // Channels stop first because they may still be reading samples that clear() frees; the chunks
    // go before the mixer closes.
    Mix_HaltChannel(-1);
    clips_.clear();
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlSound::play(std::string_view clip) {
    auto it = clips_.find(clip);
    if (it == clips_.end() || volume_ <= 0) return;
    Mix_PlayChannel(-1, it->second->chunk, 0);
}

void SdlSound::setVolume(float volume) {
    volume_ = std::clamp(volume, 0.0f, 1.0f);
    // The cast truncates: 0.5 of 128 gives 64.
    Mix_Volume(-1, static_cast<int>(volume_ * MIX_MAX_VOLUME));
}

}  // namespace engine

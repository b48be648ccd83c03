// SoundService on SDL_mixer: the synthesized clips, loaded once when the audio device
// opens, mixed on free channels; the global volume scales every channel.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/sound.h"

namespace engine {

class SdlSound final : public SoundService {
  public:
    // nullptr when there is no audio device (the caller then stays silent).
    static std::unique_ptr<SdlSound> open();
    ~SdlSound() override;
    SdlSound(const SdlSound&) = delete;
    SdlSound& operator=(const SdlSound&) = delete;

    void play(std::string_view clip) override;
    void setVolume(float volume) override;
    float volume() const override { return volume_; }

  private:
    SdlSound() = default;
    struct Clip;
    std::map<std::string, std::unique_ptr<Clip>, std::less<>> clips_;
    float volume_ = 1;
};

}  // namespace engine

// Sound: named clips played through one service, and the global volume (0 silent, 1 full).
// The window's program plays them through the sound card; headless runs get the silent
// service, which only remembers the volume.
#pragma once

#include <string_view>

namespace engine {

class SoundService {
  public:
    virtual ~SoundService();
    // Plays the clip once, mixed over what is playing; an unknown clip is ignored.
    virtual void play(std::string_view clip) = 0;
    virtual void setVolume(float volume) = 0;
    virtual float volume() const = 0;
};

class SilentSound final : public SoundService {
  public:
    void play(std::string_view) override {}
    void setVolume(float v) override { volume_ = v; }
    float volume() const override { return volume_; }

  private:
    float volume_ = 1;
};

}  // namespace engine

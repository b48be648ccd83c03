// The game clock: game time advances by real time multiplied by the time scale (0 pauses
// it); real time always advances. The engine advances it once per frame.
#pragma once

namespace engine {

class GameClock {
  public:
    void advance(double realSeconds) {
        if (realSeconds < 0) realSeconds = 0;
        realDelta_ = realSeconds;
        gameDelta_ = realSeconds * timeScale_;
        realTime_ += realDelta_;
        gameTime_ += gameDelta_;
        ++frame_;
    }
    double gameTime() const { return gameTime_; }
    double realTime() const { return realTime_; }
    double gameDelta() const { return gameDelta_; }
    double realDelta() const { return realDelta_; }
    long long frame() const { return frame_; }
    float timeScale() const { return timeScale_; }
    void setTimeScale(float s) { timeScale_ = s < 0 ? 0 : s; }

  private:
    double gameTime_ = 0, realTime_ = 0, gameDelta_ = 0, realDelta_ = 0;
    long long frame_ = 0;
    float timeScale_ = 1;
};

}  // namespace engine

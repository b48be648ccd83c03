// profilePage: the panel that slides in with the player's picture, name, score, games
// played, the win percentages of games and rounds and the medal counts, all from the
// stored player state. Filled afresh at every showing; it makes no backend call.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/controller.h"
#include "platform/task.h"

namespace account {

// won / played × 100 in single precision, 0 when played is 0; nullopt when either text
// is not a number.
std::optional<float> winPercentage(std::string_view won, std::string_view played);
// One digit after the decimal point, rounded, "." as the point: 66.7, 0.0, 100.0.
std::string formatN1(float value);

}  // namespace account

class profilePage : public engine::Controller {
  public:
    engine::Handle profilePic;
    engine::Handle profileNameText, pointText, gamePlayedText, winPercGameText, winPercRoundText;
    engine::Handle goldNo, silverNo, bronzeNo;
    // Where the slide-in starts and ends, in the panel's local x.
    static constexpr float slideFrom = -330, slideTo = 0;

    void onShow() override;
    engine::Task getFBPicture(std::string url);
};

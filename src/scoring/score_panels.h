// The smaller screens of the round's end: the word meaning popup `meaningPop`, the points
// summary page `pointPage` and the achievements screen `achievement`.
#pragma once

#include <string>
#include <vector>

#include "platform/controller.h"
#include "platform/game_object.h"
#include "platform/task.h"

namespace card::kuzo::quelmar {

// Shows one confirmed word of the round with its type and meaning, verbatim as the
// dictionary returned them.
class meaningPop : public engine::Controller {
  public:
    engine::Handle word, wordType, wordMeaning;  // text labels
    void setWord(const std::string& realWord, const std::string& realWordType,
                 const std::string& realWordMeaning);
};

// The points a match starts with, as kuzo markers (50 each) and coins; it fills and
// animates itself each time it is shown and hides itself after 5 seconds.
class pointPage : public engine::Controller {
  public:
    engine::Handle kuzoText, coinText, totalText;
    engine::Handle kuzoImg, coinImg;
    float kuzoLeft = 0, coinLeft = 0;
    void onShow() override;

  private:
    engine::Task hideLater();
};

// One line per achievement: heading, progress and target, with a check mark that stays
// interactive until the target is reached. Filled each time it is shown.
class achievement : public engine::Controller {
  public:
    std::vector<engine::Handle> title;      // text labels
    std::vector<engine::Handle> checkMark;  // buttons
    std::vector<std::string> headingText;
    std::vector<float> targetVal;
    std::vector<float> achievedVal;
    void onShow() override;
};

}  // namespace card::kuzo::quelmar

// strengthChooser: the level screen's choice of how strong the computer opponent plays,
// stored under "opponentStrength" ("weak", "medium" or "strong"; "medium" when none is).
// The chosen option is drawn lit.
#pragma once

#include <string>
#include <vector>

#include "platform/controller.h"

class strengthChooser : public engine::Controller {
  public:
    static constexpr const char* key = "opponentStrength";
    struct Option {
        std::string value;
        engine::Handle button;
    };
    std::vector<Option> options;

    void onShow() override;
    void choose(const std::string& value);

  private:
    void light(const std::string& chosen);
};

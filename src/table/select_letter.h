// The letter chooser's handler: its letter buttons set the display to their letter; its
// confirm control hands the display to the table (mainGame::changeSpecialCard).
#pragma once

#include <string>

#include "platform/controller.h"

namespace card::kuzo::quelmar {

class selectLetter : public engine::Controller {
  public:
    engine::Handle displayText;  // the chooser's display of the chosen letter

    void selectALetter(const std::string& letter);
};

}  // namespace card::kuzo::quelmar

/*
 * Writes the letter into the display label, the class's only record of it.
 */
#include "table/select_letter.h"

#include "platform/components.h"

namespace card::kuzo::quelmar {

void selectLetter::selectALetter(const std::string& letter) {
    engine::setLabelText(displayText, letter);
}

}  // namespace card::kuzo::quelmar

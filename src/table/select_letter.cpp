#include "table/select_letter.h"

#include "platform/components.h"

namespace card::kuzo::quelmar {

void selectLetter::selectALetter(const std::string& letter) {
    if (!displayText) return;
    if (auto* label = displayText->get<engine::TextLabel>()) label->text = letter;
}

}  // namespace card::kuzo::quelmar

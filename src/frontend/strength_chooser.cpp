/*
 * Keeps the stored strength and the look of the option buttons in step. Showing and choosing both
 * end in light(), which repaints the whole set, so the earlier choice goes dark.
 */
#include "frontend/strength_chooser.h"

#include "look/theme.h"
#include "platform/components.h"
#include "platform/engine.h"
#include "platform/settings_store.h"

void strengthChooser::onShow() {
    // With nothing stored, "medium" is lit but not saved.
    light(engine().require<engine::SettingsStore>().getText(key, "medium"));
}

void strengthChooser::choose(const std::string& value) {
    engine().require<engine::SettingsStore>().setText(key, value);
    light(value);
}

void strengthChooser::light(const std::string& chosen) {
    for (const Option& option : options) {
        auto* face = option.button ? option.button->get<engine::Panel>() : nullptr;
        // A stored value that matches no option leaves them all dark.
        if (face) face->color = option.value == chosen ? look::titleText : look::backgroundDark;
        auto* caption = option.button ? option.button->get<engine::TextLabel>() : nullptr;
        if (caption) caption->color = option.value == chosen ? look::buttonText : look::softText;
    }
}

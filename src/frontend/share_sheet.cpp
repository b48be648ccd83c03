/*
 * Fills and shows the share dialog, and carries out its two buttons. share() keeps the text in a
 * field, and copyLink() copies from there, not from the label.
 */
#include "frontend/share_sheet.h"

#include "platform/clipboard.h"
#include "platform/components.h"
#include "platform/engine.h"
#include "platform/log.h"

namespace {

void setLabel(const engine::Handle& object, const std::string& text) {
    // An empty handle, or an object without a TextLabel, is passed over.
    if (auto* label = object ? object->get<engine::TextLabel>() : nullptr) label->text = text;
}

}  // namespace

void shareSheet::share(const std::string& subject, const std::string& title,
                       const std::string& shared) {
    text = shared;
    setLabel(subjectText, subject);
    setLabel(titleText, title);
    setLabel(linkText, shared);
    // Removes the "Copied" left from an earlier use of the dialog.
    setLabel(copiedText, "");
    object().setActive(true);
    engine::logInfo("share: " + shared);
}

void shareSheet::copyLink() {
    if (auto* clipboard = engine().service<engine::Clipboard>()) clipboard->setText(text);
    setLabel(copiedText, "Copied");
}

void shareSheet::startMatch() {
    engine().openScene("mainGame");
}

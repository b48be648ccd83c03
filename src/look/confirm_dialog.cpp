/*
 * Runs a yes-or-no question over a screen. ask() stores the action and shows the dialog; the
 * buttons, or the keys passed on by ConfirmKeys, then lead to confirm() or cancel(), and both
 * clear the action and hide the dialog. Whether the dialog object is active is the only record
 * that a question is open.
 */
#include "look/confirm_dialog.h"

#include "look/theme.h"
#include "platform/components.h"
#include "platform/engine.h"
#include "platform/input.h"
#include "platform/layout.h"

namespace look {
namespace {

// A hidden object runs no update, so the keys are watched from beside the dialog.
class ConfirmKeys : public engine::Controller {
  public:
    engine::Handle dialog;
    void update() override {
        auto* box = dialog ? dialog->get<ConfirmDialog>() : nullptr;
        const engine::Input& input = engine().input();
        if (box) box->answerKeys(input.confirmPressed(), input.backPressed());
    }
};

}  // namespace

void ConfirmDialog::ask(const std::string& question, const std::string& cost,
                        const std::string& yesText, const std::string& noText,
                        std::function<void()> onYes) {
    engine::setLabelText(title, question);
    engine::setLabelText(message, cost);
    engine::setLabelText(yesBtn, yesText);
    engine::setLabelText(noBtn, noText);
    onYes_ = std::move(onYes);
    // Raised each time, since siblings added after the dialog would otherwise cover it.
    object().setAsLastSibling();
    object().setActive(true);
}

void ConfirmDialog::confirm() {
    if (!asking()) return;
    // The action is taken out and the dialog hidden before it runs. An action that asks a further
    // question would otherwise have its new dialog hidden and its new action cleared on return.
    std::function<void()> action = std::move(onYes_);
    onYes_ = nullptr;
    object().setActive(false);
    if (action) action();
}

void ConfirmDialog::cancel() {
    onYes_ = nullptr;
    object().setActive(false);
}

bool ConfirmDialog::asking() const {
    return object().activeSelf();
}

void ConfirmDialog::answerKeys(bool confirmPressed, bool backPressed) {
    if (asking()) {
        // Enter wins when both keys are pressed in the same frame.
        if (confirmPressed)
            confirm();
        else if (backPressed)
            cancel();
        // Leaves here even after a cancel, so that the Escape that closes the dialog does not also
        // run onBackWhileHidden.
        return;
    }
    if (backPressed && onBackWhileHidden) onBackWhileHidden();
}

ConfirmDialog& addConfirmDialog(engine::GameObject& parent, const std::string& name) {
    engine::GameObject& dialog = engine::place(parent, name, {0, 0, 0}, {1280, 720});
    // The dimmed backdrop takes the pointer: nothing behind the dialog can be pressed.
    dialog.add<engine::Panel>(engine::Color{0, 0, 0, 0.6f});
    // Wide and tall enough to cover the table's turn line, whose colour would otherwise
    // show round its edges.
    engine::place(dialog, "box", {0, 0, 0}, {640, 300}).add<engine::Panel>(backgroundDark, 24);
    auto& box = dialog.add<ConfirmDialog>();
    box.title = &label(dialog, "title", {0, 75, 0}, 580, "", 32, titleText);
    box.title->get<engine::TextLabel>()->bold = true;
    box.message = &label(dialog, "message", {0, 18, 0}, 580, "", 22, softText);
    engine::Handle self(&dialog);
    // The buttons and the key watcher share this handle to the dialog.
    box.noBtn = &button(dialog, "noBtn", {-125, -75, 0}, {220, 60}, "", [self] {
        if (self) self->get<ConfirmDialog>()->cancel();
    });
    box.yesBtn = &button(dialog, "yesBtn", {125, -75, 0}, {220, 60}, "", [self] {
        if (self) self->get<ConfirmDialog>()->confirm();
    });
    dialog.setActive(false);
    // A sibling, not a child: hiding the dialog would stop the watcher too, and Escape could no
    // longer reach onBackWhileHidden.
    engine::GameObject& keys = parent.addChild(name + "Keys");
    keys.setBlocksPointer(false);
    keys.add<ConfirmKeys>().dialog = self;
    return box;
}

}  // namespace look

// A small dialog that asks before a destructive action: a question, a line saying what it
// costs, and two answers. The mouse answers with the buttons, the keyboard with Enter (the
// action) or Escape (keep things as they are). Hidden until asked.
#pragma once

#include <functional>
#include <string>

#include "platform/controller.h"
#include "platform/game_object.h"

namespace look {

class ConfirmDialog : public engine::Controller {
  public:
    engine::Handle title, message, yesBtn, noBtn;  // provided by addConfirmDialog
    // What the back key means while no question is open (a screen that asks before it is
    // left sets it); empty: nothing.
    std::function<void()> onBackWhileHidden;

    // Shows the dialog; `onYes` runs once if the player confirms. A question asked while
    // another is open replaces it.
    void ask(const std::string& question, const std::string& cost, const std::string& yesText,
             const std::string& noText, std::function<void()> onYes);
    void confirm();
    void cancel();
    bool asking() const;
    // The keys of this frame: Enter confirms, Escape cancels, or, with no question open,
    // Escape runs onBackWhileHidden.
    void answerKeys(bool confirmPressed, bool backPressed);

  private:
    std::function<void()> onYes_;
};

// The dialog as a child of `parent` (raised over its siblings when it asks), hidden, and
// the watcher of its keys, which stays active beside it.
ConfirmDialog& addConfirmDialog(engine::GameObject& parent, const std::string& name);

}  // namespace look

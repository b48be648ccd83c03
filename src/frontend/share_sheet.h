// shareSheet: the dialog that stands in for the phone's share sheet. It shows the subject,
// the title and the text to share (an invitation's link) with a Copy button that puts the
// text on the system clipboard, and a button that goes on to the match.
#pragma once

#include <string>

#include "platform/controller.h"

class shareSheet : public engine::Controller {
  public:
    engine::Handle subjectText, titleText, linkText, copiedText;
    std::string text;  // what Copy puts on the clipboard

    void share(const std::string& subject, const std::string& title, const std::string& text);
    void copyLink();
    void startMatch();
};

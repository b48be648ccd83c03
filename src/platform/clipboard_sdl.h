// The system clipboard through SDL, for the windowed program (SDL's video must be up when
// text is set, which it is once the window is open).
#pragma once

#include "platform/clipboard.h"

namespace engine {

class SdlClipboard final : public Clipboard {
  public:
    void setText(const std::string& text) override;
};

}  // namespace engine

// The system clipboard. The window's program writes through SDL; headless runs keep the
// text to themselves.
#pragma once

#include <string>

namespace engine {

class Clipboard {
  public:
    virtual ~Clipboard();
    virtual void setText(const std::string& text) = 0;
};

class LocalClipboard final : public Clipboard {
  public:
    void setText(const std::string& t) override { text = t; }
    std::string text;
};

}  // namespace engine

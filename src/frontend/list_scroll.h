// listScroll: a vertical list window. The list object below it (a one-column grid) is
// dragged up and down within its length; rows outside the window are not drawn.
#pragma once

#include "platform/controller.h"

class listScroll : public engine::Controller {
  public:
    engine::Handle content;  // the grid whose rows scroll
    float rowHeight = 50;    // cell height plus spacing
    float scrolled = 0;      // how far the list has moved up, layout units

    void onShow() override;
    void update() override;
    bool onPointerDown(const engine::PointerEvent&) override { return true; }
    bool onDrag(const engine::PointerEvent& e) override;

  private:
    size_t rows() const;
    float topY_ = 0;  // the content's local y at rest
};

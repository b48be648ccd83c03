// loadingOverlay: the spinner a screen shows while it waits; one clockwise turn of its
// image per second for as long as the overlay exists.
#pragma once

#include "platform/controller.h"

class loadingOverlay : public engine::Controller {
  public:
    engine::Handle loadingImg;
    void start() override;
};

// homePage: the home screen's controller. Its buttons open scenes; the back key (Escape)
// quits the application.
#pragma once

#include <string>

#include "platform/controller.h"

class homePage : public engine::Controller {
  public:
    void openScene(const std::string& sceneName);
    void update() override;
};

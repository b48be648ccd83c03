// levelScroll: the level screen's controller. A horizontal carousel of the level cards 3
// to 9: dragged, it recomputes and stores the level under its centre on every move;
// released, it snaps to the level's resting position. A tap on a side card brings that
// card to the centre. It also starts a random match, or an invitation: a personal room
// whose link is shortened by the backend and shown in the share sheet before the match.
#pragma once

#include <string>

#include "platform/controller.h"
#include "platform/math.h"
#include "platform/task.h"

class levelScroll : public engine::Controller {
  public:
    engine::Handle carousel;    // holds the cards "level3".."level9"; its local x moves
    engine::Handle frame;       // the highlight around the centred card
    engine::Handle playerName;  // label
    engine::Handle profilePic;  // picture
    engine::Handle profileBtn;  // the profile control (shows the profile panel)
    engine::Handle levelHint;   // label telling what the chosen level asks of a life
    engine::Handle shareSheet;  // the share dialog (shareSheet controller)
    engine::Handle server;      // holds the screen's serverManager (short links)
    float levelNumber = 3;
    float scaleVal = 1;
    std::string shareLink;  // a finished invitation link waiting to be shared
    engine::Vec3 offset{};

    void start() override;
    void onShow() override;
    void update() override;
    bool onPointerDown(const engine::PointerEvent& e) override;
    bool onDrag(const engine::PointerEvent& e) override;
    bool onPointerUp(const engine::PointerEvent& e) override;

    void alignLevels();
    void OnPointerDown(engine::Vec2 pointerWorld);
    void OnPointerDrag(engine::Vec2 pointerWorld);
    void OnPointRelease();
    void openScene(const std::string& sceneName);
    void inviteFriend();
    engine::Task getFBPicture(std::string url);

  private:
    engine::Task requestShortLink(std::string longLink);
    engine::GameObject* card(int level) const;
    // The carousel's parent scale: local units to layout units.
    float unitsPerLocal() const;
    bool dragged_ = false;
};

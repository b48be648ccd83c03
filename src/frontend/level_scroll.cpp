/*
 * Turns pointer movement over the level carousel into a chosen level, and an invitation request
 * into a link ready to share. The carousel's local x is the source of the level: a drag or a tap
 * moves it, alignLevels reads the level back, stores it and resizes the cards, and the release
 * slides the carousel to that level's rest. A press must come before a drag, because it records
 * the offset the drag adds. Invitations run separately: a task leaves its link in shareLink, and
 * the next update passes it to the share sheet.
 */
#include "frontend/level_scroll.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "account/invitation_link.h"
#include "account/profile_picture.h"
#include "account/server_manager.h"
#include "account/short_link.h"
#include "common/text.h"
#include "frontend/level_rules.h"
#include "frontend/share_sheet.h"
#include "platform/client_config.h"
#include "platform/components.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "platform/secure_random.h"
#include "platform/settings_store.h"
#include "platform/tween.h"
#include "scoring/current_level.h"

namespace {

constexpr float kResizeSeconds = 0.2f;
constexpr const char* kNoId = "noId";

std::string scaleTweenId(int level) {
    return "levelScale" + std::to_string(level);
}

}  // namespace

engine::GameObject* levelScroll::card(int level) const {
    return carousel ? carousel->find("level" + std::to_string(level)) : nullptr;
}

float levelScroll::unitsPerLocal() const {
    engine::GameObject* parent = carousel ? carousel->parent() : nullptr;
    return parent ? parent->worldScale().x : 1;
}

// Aligning first stores a level even if the player never touches the carousel; built at local x 0,
// it gives level 3.
void levelScroll::start() {
    alignLevels();
    if (auto* label = playerName ? playerName->get<engine::TextLabel>() : nullptr) {
        std::string name = engine().require<engine::SettingsStore>().getText("displayName");
        label->text = name.empty() ? "Guest" : name;
    }
}

void levelScroll::onShow() {
    const auto& store = engine().require<engine::SettingsStore>();
    if (store.getText("fb_id", kNoId) != kNoId) {
        startTask(getFBPicture(store.getText("picUrl")));
        return;
    }
    if (profileBtn) profileBtn->setActive(false);
    if (profilePic) profilePic->setActive(false);
}

void levelScroll::alignLevels() {
    assert(carousel && "the level screen wires its carousel");
    // Passing in the present level keeps it when x is exactly -20. Every call also sets the stored
    // round back to 1.
    levelNumber = frontend::levelAtCarouselX(carousel->localPosition().x, levelNumber);
    auto& store = engine().require<engine::SettingsStore>();
    store.setFloat("currentLevel", levelNumber);
    store.setFloat("currentRound", 1);

    const auto scales = frontend::carouselCardScales(levelNumber);
    const int chosen = static_cast<int>(levelNumber);
    for (int level = frontend::lowestLevel; level <= frontend::highestLevel; ++level) {
        engine::GameObject* c = card(level);
        if (!c || level == chosen) continue;
        scaleVal = scales[level - frontend::lowestLevel];
        // A drag comes through here on every move, so the previous resize has to end before the
        // next begins, or two would pull at one card's scale.
        tweens().stop(scaleTweenId(level));
        tweens().scale(*c, {scaleVal, scaleVal, 0}, kResizeSeconds).id(scaleTweenId(level));
    }
    // The chosen card takes its full size at once; stopping its tween first keeps an earlier
    // shrink from carrying on over it.
    if (engine::GameObject* c = card(chosen)) {
        c->setAsLastSibling();
        tweens().stop(scaleTweenId(chosen));
        c->setLocalScale({1, 1, 1});
    }
    if (auto* hint = levelHint ? levelHint->get<engine::TextLabel>() : nullptr)
        hint->text = "Your life must hold exactly " + common::formatNumber(levelNumber) + " cards";
}

bool levelScroll::onPointerDown(const engine::PointerEvent& e) {
    OnPointerDown(e.worldPosition);
    return true;
}

bool levelScroll::onDrag(const engine::PointerEvent& e) {
    OnPointerDrag(e.worldPosition);
    return true;
}

bool levelScroll::onPointerUp(const engine::PointerEvent& e) {
    if (!dragged_ && carousel) {
        // A tap beside the centre picks the card under it.
        engine::GameObject* parent = carousel->parent();
        float centre = parent ? parent->worldPosition().x : 0;
        // At a world scale of 6.5 the cards stand 260 units apart, so a tap 300 to the right of
        // the centre is 1.15 steps, rounded to 1: level 4 becomes 5.
        float steps =
            std::round((e.worldPosition.x - centre) / (frontend::levelSpacing * unitsPerLocal()));
        float level = std::clamp(levelNumber + steps, float(frontend::lowestLevel),
                                 float(frontend::highestLevel));
        engine::Vec3 at = carousel->localPosition();
        // alignLevels takes the level from the position, so the carousel must move first; -80 then
        // reads as 5.
        carousel->setLocalPosition({frontend::restingCarouselX(level), at.y, at.z});
        alignLevels();
    }
    OnPointRelease();
    return true;
}

void levelScroll::OnPointerDown(engine::Vec2 pointerWorld) {
    dragged_ = false;
    if (frame) frame->setActive(false);
    assert(carousel && "the level screen wires its carousel");
    engine::Vec3 at = carousel->worldPosition();
    // Keeping the gap between carousel and pointer stops the carousel from jumping to the pointer
    // when the drag begins; z is kept to be written back.
    offset = {at.x - pointerWorld.x, 0, at.z};
}

void levelScroll::OnPointerDrag(engine::Vec2 pointerWorld) {
    assert(carousel && "the level screen wires its carousel");
    dragged_ = true;
    // The drag stops at the resting positions of the first and the last level.
    engine::GameObject* parent = carousel->parent();
    float origin = parent ? parent->worldPosition().x : 0;
    float scale = unitsPerLocal();
    // Higher levels rest further left, so level 9 sets the lower limit: 240 local units left of
    // the origin, or 1560 at scale 6.5.
    float lowest = origin + frontend::restingCarouselX(frontend::highestLevel) * scale;
    float x = std::clamp(pointerWorld.x + offset.x, lowest, origin);
    engine::Vec3 at = carousel->worldPosition();
    carousel->setWorldPosition({x, at.y, offset.z});
    alignLevels();
}

// Slides to the rest of the level that the last alignLevels found, without working it out anew.
void levelScroll::OnPointRelease() {
    assert(carousel && "the level screen wires its carousel");
    tweens()
        .moveLocalX(*carousel, frontend::restingCarouselX(levelNumber), kResizeSeconds)
        .snapping();
    const int chosen = static_cast<int>(levelNumber);
    if (engine::GameObject* c = card(chosen)) {
        c->setAsLastSibling();
        tweens().stop(scaleTweenId(chosen));
        tweens().scale(*c, {1, 1, 1}, kResizeSeconds).id(scaleTweenId(chosen));
    }
    if (frame) frame->setActive(true);
}

void levelScroll::openScene(const std::string& sceneName) {
    engine().openScene(sceneName);
}

void levelScroll::update() {
    if (shareLink.empty()) return;
    if (auto* sheet = shareSheet ? shareSheet->get<::shareSheet>() : nullptr)
        sheet->share("KUZO Card Game", "KUZO Card Game Invite", shareLink);
    // Clearing the link makes one invitation open the sheet once; it is dropped even when there is
    // no sheet.
    shareLink.clear();
}

void levelScroll::inviteFriend() {
    auto& store = engine().require<engine::SettingsStore>();
    const auto& config = engine().require<engine::ClientConfig>();
    // 64 bits from the system's source: a stranger cannot guess the room and walk in.
    std::string room = account::invitationRoomName(engine::secureRandom64());
    store.setText("personalGame", room);
    std::string link = account::invitationLink(config.webHost, config.linkMarker, room,
                                               card::kuzo::quelmar::currentLevel(store));
    startTask(requestShortLink(std::move(link)));
}

// The link is taken by value because the coroutine's own copy outlives the caller, which may
// finish while the reply is pending. Each return path sets shareLink, so a failed request still
// leads to an invitation.
engine::Task levelScroll::requestShortLink(std::string longLink) {
    serverManager* manager = server ? server->get<serverManager>() : nullptr;
    if (!manager) {
        shareLink = longLink;
        co_return;
    }
    const auto& config = engine().require<engine::ClientConfig>();
    engine::WebResponse response =
        co_await manager->call(account::shortLinkRequestUrl(config.backendBaseUrl, longLink));
    auto shortLink = response.ok ? account::readShortLink(response.text) : std::nullopt;
    if (!shortLink) {
        // The long link invites as well; only its length suffers.
        engine::logError("no short link for the invitation; sharing the long one");
        shareLink = longLink;
        co_return;
    }
    shareLink = *shortLink;
}

engine::Task levelScroll::getFBPicture(std::string url) {
    engine::WebResponse response = co_await account::downloadPicture(engine(), url);
    account::showPicture(profilePic, account::pictureFrom(response));
}

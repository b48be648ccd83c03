/*
 * Brings a picture from its address to a slot on the screen in three steps: download, decode,
 * show. A failure travels along as a response that is not ok and then as a null picture, so
 * callers can chain the steps without checks.
 */
#include "account/profile_picture.h"

#include "platform/components.h"
#include "platform/log.h"
#include "platform/picture_decode.h"

namespace account {

engine::Completion<engine::WebResponse> downloadPicture(engine::Engine& engine,
                                                        const std::string& url) {
    engine::Completion<engine::WebResponse> done;
    auto* web = engine.service<engine::WebClient>();
    // The completion is already set when it is returned, so a waiting task gets a failed answer
    // instead of waiting forever.
    if (!web || url.empty()) {
        done.set({false, 0, {}, "no picture address"});
        return done;
    }
    web->download(url, done.setter());
    return done;
}

std::shared_ptr<const engine::Bitmap> pictureFrom(const engine::WebResponse& response) {
    engine::logInfo("waiting" + std::to_string(response.text.size()));
    if (!response.ok) return nullptr;
    return engine::decodePicture(response.text);
}

void showPicture(const engine::Handle& slot, std::shared_ptr<const engine::Bitmap> picture) {
    if (!slot) return;
    // A null picture skips only the replacement; the slot is still shown below.
    if (picture)
        if (auto* image = slot->get<engine::Image>()) {
            image->bitmap = std::move(picture);
            image->tint = {1, 1, 1, 1};
            if (engine::GameObject* icon = slot->find("icon")) icon->setActive(false);
        }
    slot->setActive(true);
}

}  // namespace account

// The player's profile picture, as the level screen and the profile page show it: the
// picture at an address, downloaded and decoded, or nothing (the slot keeps its default
// avatar) when there is no address, no web client, or the bytes are no picture.
#pragma once

#include <memory>
#include <string>

#include "platform/engine.h"
#include "platform/pictures.h"
#include "platform/task.h"
#include "platform/web_client.h"

namespace account {

// A download that a task can co_await; an empty url or no web client fails at once.
engine::Completion<engine::WebResponse> downloadPicture(engine::Engine& engine,
                                                        const std::string& url);

// Logs "waiting" + the bytes received, then decodes.
std::shared_ptr<const engine::Bitmap> pictureFrom(const engine::WebResponse& response);

// Puts the picture into the object's Image (when there is one) in place of its default
// look (a child "icon" is hidden) and shows the object.
void showPicture(const engine::Handle& slot, std::shared_ptr<const engine::Bitmap> picture);

}  // namespace account

// serverManager: the backend component that every screen talking to the backend carries.
// It holds the players API base address, makes the calls in the common request form, and
// uploads the collectables and the match points. On every frame it quits the app when the
// device's back key was pressed.
#pragma once

#include <string>

#include "platform/controller.h"
#include "platform/settings_store.h"
#include "platform/task.h"
#include "platform/web_client.h"

namespace engine {
struct ClientConfig;
}

// The players API base address of a configuration: its backend host + the players path,
// ending in "/" (a trailing "/" on the host is not doubled).
std::string playersBaseUrl(const engine::ClientConfig& config);

class serverManager : public engine::Controller {
  public:
    // Base address of the players API, ending in "/". Screen data may set it; when empty
    // as the screen is shown it takes the configured one.
    std::string baseUrl;
    // The back key quits the game, unless the screen asks first (a match does).
    bool quitsOnBack = true;

    void onShow() override;
    void update() override;

    // One backend call to `url` (logged as it is made); a task can co_await the answer.
    // The "WWW Error: " / "WWW Ok!: " line is written when it arrives. The stored session
    // token, when there is one, goes with it (the backend needs it for every write).
    engine::Completion<engine::WebResponse> call(const std::string& url,
                                                 engine::WebHeaders extraHeaders = {});

    // Builds the "update-collectables" address from the stored "fb_id" and the eight
    // collectables (sent as stored; empty when absent) and queues it (account::UploadQueue,
    // when the client has one; otherwise starts sendCollectables).
    void setCollectables();
    // The upload address of the stored record, with the texts of `changes` in place of
    // the stored ones (a record about to be written).
    std::string collectablesUrl(const engine::SettingsStore::Entries& changes = {}) const;
    // Makes the upload call; its answer is only logged, a failure is not repeated.
    engine::Task sendCollectables(std::string url);

    // The match-result upload: "getplayer-rank" with the stored "fb_id" and the stored
    // float "points" in its shortest decimal form, queued like the collectables; the
    // answer is only logged.
    void setScore();
    // The same report of the given points.
    void reportPoints(float points);
    std::string scoreUrl(float points) const;

  private:
    engine::Task logOnly(std::string url);
};

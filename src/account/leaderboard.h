// leaderboard: the rank-list panel. Each showing asks the backend for the list, shows the
// player's own rank, name and score in the header and one row per ranked player; hiding
// the panel removes the rows. Ties rank as the backend ranks them: equal scores by who
// reached the score first, every rank distinct, so the header's rank is the position the
// player's own row holds in the list.
#pragma once

#include <string>

#include "account/backend_api.h"
#include "platform/controller.h"
#include "platform/task.h"

class leaderboard : public engine::Controller {
  public:
    engine::Handle playerRank, playerName, playerScore;  // the header's labels
    engine::Handle scoreCont;  // the row template: copied per row, itself unchanged
    engine::Handle content;    // the list: a grid layout, the rows as its children
    engine::Handle server;     // holds the screen's serverManager
    std::string baseUrl;       // taken from the serverManager at every showing

    static constexpr const char* rowName = "newScoreContainer";

    void onShow() override;
    void onHide() override;

    engine::Task fetchRank();
    std::string createUrl(const std::string& urlEnd, const account::Params& val) const;

    // The rows shown now.
    size_t rowCount() const;

  private:
    void addRow(const std::string& rowText);
};

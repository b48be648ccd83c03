/*
 * Fills the rank panel from one backend answer per showing. onShow settles the base address and
 * starts fetchRank, which asks through the serverManager, has the answer cut by readRankList, sets
 * the header labels and then clones the template once per row. The rows are ordinary children of
 * the list and are told apart by their name alone, which is how onHide and rowCount find them
 * again.
 */
#include "account/leaderboard.h"

#include <cassert>

#include "account/server_manager.h"
#include "common/text.h"
#include "platform/client_config.h"
#include "platform/components.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/settings_store.h"

namespace {

void setLabel(engine::GameObject* object, const std::string& text) {
    if (auto* label = object ? object->get<engine::TextLabel>() : nullptr) label->text = text;
}

// Piece `index` of a split that keeps empty pieces; empty when there is none.
std::string pieceOf(const std::string& text, size_t index) {
    // For "3,Ann,50" and index 1, start moves past the first comma to 2 and the cut up to the next
    // comma gives "Ann". For the last piece find returns npos, and npos - start is still long
    // enough to reach the end of the text.
    size_t start = 0;
    for (size_t i = 0; i < index; ++i) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) return {};
        start = comma + 1;
    }
    return text.substr(start, text.find(',', start) - start);
}

}  // namespace

void leaderboard::onShow() {
    serverManager* manager = server ? server->get<serverManager>() : nullptr;
    baseUrl = manager ? manager->baseUrl : std::string();
    // The manager may sit below this panel and not be shown yet.
    if (baseUrl.empty()) baseUrl = playersBaseUrl(engine().require<engine::ClientConfig>());
    // Started last, because fetchRank builds its address from baseUrl.
    startTask(fetchRank());
}

void leaderboard::onHide() {
    assert(content && "the leaderboard wires its list");
    // A copy: destroying detaches the child from the list being walked.
    auto children = content->children();
    for (auto& child : children)
        if (child->name() == rowName) child->destroy();
}

size_t leaderboard::rowCount() const {
    size_t count = 0;
    if (content)
        for (auto& child : content->children())
            if (child->name() == rowName && !child->destroyed()) ++count;
    return count;
}

std::string leaderboard::createUrl(const std::string& urlEnd, const account::Params& val) const {
    return account::createUrl(baseUrl, urlEnd, val);
}

engine::Task leaderboard::fetchRank() {
    const engine::SettingsStore& store = engine().require<engine::SettingsStore>();
    std::string url = createUrl("getplayer-rank", {{"id", store.getText("fb_id")}, {"score", "0"}});
    // The call writes the address to the log as it is made.
    serverManager* manager = server ? server->get<serverManager>() : nullptr;
    assert(manager && "the leaderboard's server object carries a serverManager");
    engine::WebResponse response = co_await manager->call(url);
    if (!response.ok) co_return;

    account::RankListReading reading = account::readRankList(response.text);
    // The header fills step by step and stops at the first missing piece, keeping what is already
    // shown: with a rank but no score, the rank and name appear and no rows are added.
    if (!reading.playerRank) co_return;
    setLabel(playerRank.get(), *reading.playerRank);
    setLabel(playerName.get(), store.getText("displayName"));
    if (!reading.playerScore) co_return;
    setLabel(playerScore.get(), *reading.playerScore);
    for (const std::string& why : reading.droppedRows)
        engine::logWarn(std::string(account::kRowErrorLine) + " " + why);
    if (!reading.rows) co_return;

    // The constraint is a fixed number of rows, one per row text: a single column.
    if (auto* grid = content ? content->get<engine::GridLayout>() : nullptr) grid->columns = 1;
    for (const std::string& row : *reading.rows) addRow(row);
}

void leaderboard::addRow(const std::string& rowText) {
    engine::logInfo(rowText);
    assert(scoreCont && content && "the leaderboard wires its row template and its list");
    engine::GameObject& row = scoreCont->cloneInto(*content);
    engine::Vec3 at = scoreCont->localPosition();
    row.setLocalPosition({at.x, at.y, 0});
    row.setActive(true);
    // Without this name onHide would leave the row in the list, and the next showing would add its
    // rows below it.
    row.setName(rowName);
    setLabel(row.find("leaderPart/rank"), pieceOf(rowText, 0));
    setLabel(row.find("leaderPart/playerName"), pieceOf(rowText, 1));
    setLabel(row.find("leaderPart/score"), pieceOf(rowText, 2));
}

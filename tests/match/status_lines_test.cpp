// The lines a player reads while a match is found: every status of matchmaking has one,
// anything else (a picture address, an unknown name) shows nothing.
#include "match/status_lines.h"

#include <gtest/gtest.h>

namespace card::kuzo::quelmar {
namespace {

TEST(StatusLines, EveryStatusReadsAsAPlayerLineAndNothingInternalShows) {
    const std::vector<std::pair<std::string, std::string>> lines{
        {"connecting", "Connecting to the game server\u2026"},
        {"connected", "Looking for an opponent\u2026"},
        {"randomRoom", "Looking for an opponent\u2026"},
        {"randomRoomJoin", "Looking for an opponent\u2026"},
        {"lobbyJoin", "Looking for your friend's game\u2026"},
        {"roomJoinFailed", "Opening a table\u2026"},
        {"randomRoomiscreated", "Waiting for an opponent\u2026"},
        {"newRoomroom12343", "Waiting for your friend\u2026"},
        {"room12343NewRoom", "Joining your friend's game\u2026"},
        {"setPlayerName", "Opponent found: the match begins"},
        {"https://example.invalid/pic.png", ""},
        {"somethingElse", ""},
        {"", ""},
    };
    for (const auto& [status, line] : lines) EXPECT_EQ(statusLine(status), line) << status;
}

TEST(StatusLines, ARoleOrNoNameIsAGuest) {
    for (const char* nickname : {"", "player1", "player2"}) EXPECT_EQ(shownName(nickname), "Guest");
    EXPECT_EQ(shownName("Ada"), "Ada");
    EXPECT_EQ(shownName("player3"), "player3");
}

}  // namespace
}  // namespace card::kuzo::quelmar

// The room client's frames as plain functions: what a server frame means to the game, and
// that nothing a server sends can make the reading fail.
#include "platform/room_frames.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

using Kind = RoomEvent::Kind;

TEST(RoomFrames, ReadsTheEventsOfServerFrames) {
    auto joined = room_frames::eventOfFrame(
        R"({"ev":"joined","room":"r1","maxPlayers":2,"actor":2,)"
        R"("players":[{"actor":1,"nickname":"Ada"},{"actor":2,"nickname":"Bo"}],)"
        R"("properties":{"level":"3","odd":4}})");
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->kind, Kind::joinedRoom);
    EXPECT_EQ(joined->roomName, "r1");
    EXPECT_EQ(joined->localActor, 2);
    ASSERT_EQ(joined->players.size(), 2u);
    EXPECT_EQ(joined->players[1].nickname, "Bo");
    EXPECT_EQ(joined->properties, (RoomProperties{{"level", "3"}}));

    auto call = room_frames::eventOfFrame(
        R"({"ev":"call","name":"pullDiscard","actor":1,"args":["player1",7]})");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->text, "pullDiscard");
    EXPECT_EQ(call->args, (std::vector<std::string>{"player1", ""}));

    // An error that answers a join settles it as the join's failure, in the game's terms.
    auto refused = room_frames::eventOfFrame(R"({"ev":"error","op":"join","code":107})");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, Kind::joinRoomFailed);
    EXPECT_EQ(refused->code, roomError::notAllowed);
}

TEST(RoomFrames, AnythingElseCarriesNoEvent) {
    for (const char* text : {"", "{", "[]", "null", R"({"ev":7})", R"({"ev":"pong"})",
                             R"({"ev":"error","op":"call"})", "\xff\xfe"})
        EXPECT_FALSE(room_frames::eventOfFrame(text)) << text;
    EXPECT_TRUE(room_frames::isShutdownFrame(R"({"ev":"shutdown"})"));
    EXPECT_FALSE(room_frames::isShutdownFrame(R"({"ev":"call","name":"shutdown"})"));
}

TEST(RoomFrames, RequestsAreJsonEvenForTextThatIsNotUtf8) {
    EXPECT_EQ(room_frames::joinFrame("r1", "Ada"), R"({"name":"r1","nickname":"Ada","op":"join"})");
    EXPECT_EQ(room_frames::callFrame("ChatMessage", {"\xff"}),
              "{\"args\":[\"\xef\xbf\xbd\"],\"name\":\"ChatMessage\",\"op\":\"call\"}");
}

}  // namespace
}  // namespace engine

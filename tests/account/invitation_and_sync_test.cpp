// The invitation link both ways, the short-link answer, and the merge of the counters.
#include <gtest/gtest.h>

#include "account/invitation_link.h"
#include "account/profile_sync.h"
#include "account/short_link.h"

namespace account {
namespace {

TEST(InvitationLink, WrittenAndReadBack) {
    EXPECT_EQ(invitationRoomName(0), "room0");
    // The level follows the room name with no separator: room42 and level 5 give room425. Reading
    // back therefore has to take exactly one digit off the end.
    EXPECT_EQ(invitationLink("kuzo.example", "invite/", "room42", 5),
              "https://kuzo.example/?invite/room425");
    // The largest 64-bit unsigned value, to show that the room number is not narrowed on its way
    // into the name.
    std::string big = invitationRoomName(18446744073709551615ull);
    EXPECT_EQ(big, "room18446744073709551615");
    auto read = readInvitationLink(invitationLink("kuzo.example", "invite/", big, 9), "invite/");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->room, big);
    EXPECT_EQ(read->level, 9);
}

TEST(InvitationLink, ReceivedLinks) {
    struct Case {
        const char* link;
        const char* room;  // nullptr: no invitation
        float level;
    };
    // The last character alone is the level and whatever stands before it is the room, so even
    // "room0" splits into "room" and level 0.
    const Case cases[] = {
        {"https://kuzo.example/?invite/room47115", "room4711", 5},
        {"https://kuzo.example/?invite/room471112", "room47111", 2},  // two digits: the last
        {"https://kuzo.example/?invite/room0", "room", 0},
        {"https://kuzo.example/?room47115", nullptr, 0},     // no marker
        {"https://kuzo.example/?invite/roomX", nullptr, 0},  // no level digit
        {"https://kuzo.example/?invite/", nullptr, 0},       // nothing after it
        {"https://kuzo.example/?invite/5", nullptr, 0},      // no room before it
        {"", nullptr, 0},
    };
    for (const Case& c : cases) {
        auto read = readInvitationLink(c.link, "invite/");
        if (!c.room) {
            EXPECT_FALSE(read) << c.link;
            // There is no result to look into when no invitation was expected.
            continue;
        }
        ASSERT_TRUE(read) << c.link;
        EXPECT_EQ(read->room, c.room) << c.link;
        EXPECT_EQ(read->level, c.level) << c.link;
    }
}

TEST(ShortLink, RequestAndAnswer) {
    // The invitation link travels as a single query value, so its own colon, slashes and question
    // mark must be encoded.
    EXPECT_EQ(shortLinkRequestUrl("http://127.0.0.1:8480/", "https://k.example/?invite/room15"),
              "http://127.0.0.1:8480/l?link=https%3A%2F%2Fk.example%2F%3Finvite%2Froom15");
    EXPECT_EQ(readShortLink(
                  R"({"statusCode":200,"message":"ok","data":{"shortLink":"http://h:1/l/Ab9_x"}})"),
              "http://h:1/l/Ab9_x");
    // In order: no link at all, a scheme other than http, a space inside the link, a text cut off
    // before its closing quote, and an empty answer. The second literal needs the x delimiter
    // because its text contains a parenthesis followed by a quote, which would end a plain raw
    // string.
    for (const char* bad :
         {R"({"statusCode":404})", R"x({"shortLink":"javascript:alert(1)"})x",
          R"({"shortLink":"http://h/l/a b"})", R"({"shortLink":"http://h/l/x)", ""})
        EXPECT_FALSE(readShortLink(bad)) << bad;
}

TEST(ProfileSync, TheLargerCounterIsKept) {
    struct Case {
        const char *local, *remote, *kept;
    };
    // An empty or non-numeric side loses to the side that holds a number.
    const Case cases[] = {{"3", "5", "5"}, {"7", "5", "7"}, {"0", "0", "0"},
                          {"4", "", "4"},  {"", "4", "4"},  {"2", "x", "2"}};
    for (const Case& c : cases)
        EXPECT_EQ(mergeCounter(c.local, c.remote), c.kept) << c.local << " " << c.remote;
}

TEST(ProfileSync, AchievementsMergeEntryByEntry) {
    // One list ends in a comma and the other does not, yet both count as ten entries.
    EXPECT_EQ(mergeAchievement("0,0,0,0,0,0,0,0,0,0,", "0,1,0,0,0,0,0,30,30,30"),
              "0,1,0,0,0,0,0,30,30,30");
    EXPECT_EQ(mergeAchievement("2,0,1,0,0,0,0,0,0,0,", "1,0,0,0,0,0,0,0,0,0,"),
              "2,0,1,0,0,0,0,0,0,0,");
    EXPECT_EQ(mergeAchievement("2,0,0,0,0,0,0,10,10,10", "0,3,0,0,0,0,0,40,40,40"),
              "2,3,0,0,0,0,0,40,40,40");
    // Entries that only the longer list has are kept.
    EXPECT_EQ(mergeAchievement("1,1", "0,0,5"), "1,1,5");
    // The lookup answers "9" for gamePlayed and "1,0" for every other name. The achievement lists
    // "0,1" and "1,0" merge by entry into "1,1", while gold keeps its local 2.
    auto merged = mergeCollectables(
        {{"achievement", "0,1"}, {"gold", "2"}, {"gamePlayed", "3"}},
        [](std::string_view name) { return std::string(name == "gamePlayed" ? "9" : "1,0"); });
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[0].second, "1,1");
    EXPECT_EQ(merged[1].second, "2");
    EXPECT_EQ(merged[2].second, "9");
}

}  // namespace
}  // namespace account

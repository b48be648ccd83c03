/*
 * Runs a table of address texts through parseRoomAddress and compares the host, port, path and
 * secure flag of each result with its row. A row marked invalid expects an empty optional, and its
 * remaining columns are not compared. The rows also fix the defaults: no scheme means not secure,
 * no port means 8470 even under wss, and no path means "/".
 */
#include <gtest/gtest.h>

#include "platform/room_client_ws.h"

namespace {

TEST(RoomAddress, ReadsTheFormsASettingMayHold) {
    struct Case {
        std::string text;
        bool valid;
        std::string host;
        unsigned short port;
        std::string path;
        bool secure = false;
    };
    // The scheme matches in either case while the host keeps its own, brackets around an IPv6 host
    // are dropped, and a query stays in the path. A port that is empty, 0, over 65535 or followed
    // by letters rejects the whole text.
    const Case cases[] = {
        {"ws://127.0.0.1:9000/", true, "127.0.0.1", 9000, "/"},
        {"ws://rooms.example:8470/kuzo", true, "rooms.example", 8470, "/kuzo"},
        {"localhost:1234", true, "localhost", 1234, "/"},
        {"localhost", true, "localhost", 8470, "/"},
        {"wss://rooms.example:443/kuzo", true, "rooms.example", 443, "/kuzo", true},
        {"ws://rooms.example:80", true, "rooms.example", 80, "/"},
        {"wss://rooms.example", true, "rooms.example", 8470, "/", true},
        {"wss://127.0.0.1:9000", true, "127.0.0.1", 9000, "/", true},
        {"ws://[::1]:9000/rooms?v=1", true, "::1", 9000, "/rooms?v=1"},
        {"WS://Rooms.example", true, "Rooms.example", 8470, "/"},
        {"http://rooms.example:80/", false, "", 0, ""},
        {"ws://someone@rooms.example:80/", false, "", 0, ""},
        {"ws://host:", false, "", 0, ""},
        {"ws://:9000", false, "", 0, ""},
        {"wss://:9000", false, "", 0, ""},
        {"wss://", false, "", 0, ""},
        {"wss://host:0", false, "", 0, ""},
        {"host:0", false, "", 0, ""},
        {"host:99999", false, "", 0, ""},
        {"host:12ab", false, "", 0, ""},
        {"", false, "", 0, ""},
    };
    for (const Case& c : cases) {
        auto address = engine::parseRoomAddress(c.text);
        ASSERT_EQ(address.has_value(), c.valid) << c.text;
        if (!address) continue;
        EXPECT_EQ(address->host, c.host) << c.text;
        EXPECT_EQ(address->port, c.port) << c.text;
        EXPECT_EQ(address->path, c.path) << c.text;
        EXPECT_EQ(address->secure, c.secure) << c.text;
    }
}

}  // namespace

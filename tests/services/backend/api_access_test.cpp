// The "api-key" check and the handling of malformed requests, through real HTTP.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "account/backend_api.h"
#include "account/collectables.h"
#include "common/text.h"
#include "services/backend/query.h"
#include "tests/services/backend/backend_fixture.h"

namespace backend::testing {
namespace {

// BackendFixture gives each test its own server and an empty store, so ids such as "test:p1" can
// be reused between tests without clashing.
class ApiAccessTest : public BackendFixture {};

TEST_F(ApiAccessTest, MissingOrWrongKeyIsRefusedAndChangesNothing) {
    const std::string registerUrl = account::createDataUrl(
        baseUrl_, "user-register", {{"fb_id", "test:p1"}, {"f_name", "Ann"}, {"score", "0"}});
    // Registration proves who the player is with this signed ID token. It is valid for "p1", so
    // when registerUrl is refused in the loop below, the key is the only thing wrong with the
    // call.
    const engine::WebHeaders idToken{{kIdTokenHeader, idTokenFor("p1")}};
    account::CollectablesRecord record{
        "test:p1", "1,0,0,0,0,0,0,0,0,0,", "1", "0", "0", "3", "1", "9", "4"};
    const std::string uploadUrl = account::collectablesUploadUrl(baseUrl_, record);
    const std::string rankUrl =
        account::createUrl(baseUrl_, "getplayer-rank", {{"id", "test:p1"}, {"score", "150"}});

    // In order: no api-key header at all, an empty value, the right length with a different last
    // character, one character too many, and the first 33 of the key's 34 characters. The last
    // three fail if the server compares only a prefix or only the length.
    const std::optional<std::string> badKeys[] = {
        std::nullopt, "", "0a1b2c-3d4e5f-6a7b8c-9d0e1f-2a3b4d", std::string(kTestApiKey) + "0",
        std::string(kTestApiKey).substr(0, 33)};
    for (const auto& key : badKeys) {
        for (const std::string& url : {registerUrl, uploadUrl, rankUrl}) {
            auto response = call(url, key, idToken);
            EXPECT_FALSE(response.ok) << url;
            EXPECT_EQ(response.status, 401);
            EXPECT_EQ(response.error, "HTTP/1.1 401 Unauthorized");
        }
    }
    // Registration was among the refused calls, so a player here would mean the server wrote first
    // and checked the key afterwards.
    EXPECT_FALSE(store_->findPlayer("test:p1"));

    // The same calls with the key do what they say; a bad key afterwards changes nothing.
    auto registered = call(registerUrl, kTestApiKey, idToken);
    ASSERT_TRUE(registered.ok) << registered.text;
    // The registration answer carries the session token in a header, and the later writes send it
    // in place of the ID token. That is why the order is register, upload, rank, and why a failed
    // registration ends the test above.
    const engine::WebHeaders session{{kSessionTokenHeader, registered.header(kSessionTokenHeader)}};
    ASSERT_TRUE(call(uploadUrl, kTestApiKey, session).ok);
    ASSERT_TRUE(call(rankUrl, kTestApiKey, session).ok);
    record.gold = "7";
    // The session is the one just accepted with the right key, so this 401 and the next can only
    // come from the key.
    EXPECT_EQ(call(account::collectablesUploadUrl(baseUrl_, record), "wrong", session).status, 401);
    EXPECT_EQ(
        call(account::createUrl(baseUrl_, "getplayer-rank", {{"id", "test:p1"}, {"score", "190"}}),
             std::nullopt, session)
            .status,
        401);
    // Still the 1 of the accepted upload, not the 7 that the refused one carried.
    EXPECT_EQ(store_->collectables("test:p1")->at(1), "1");
    EXPECT_EQ(store_->findPlayer("test:p1")->score, 49);  // 150 from the match start of 101
}

TEST_F(ApiAccessTest, MalformedRequestsAreAnsweredNotCrashed) {
    struct Case {
        std::string target;
        long status;
    };
    // The targets are appended to baseUrl_, which already ends in "/". No case sends a session
    // token, and "nobody" is not registered, yet the answers are 400 rather than 401 or 404: the
    // form of the parameters is judged before the session or the player is looked at. Only the
    // unknown endpoint gives 404.
    const Case cases[] = {
        {"user-register?data=%7B%22fb_id", 400},                 // JSON cut short
        {"user-register?data=%ZZ", 400},                         // broken escape
        {"user-register?data=%5B1%2C2%5D", 400},                 // not an object
        {"user-register?data=%7B%22fb_id%22%3A%22%22%7D", 400},  // empty id
        {"user-register?data=%7B%22fb_id%22%3A5%2C%22f_name%22%3A%22a%22%7D", 400},
        {"user-register?data=%7B%22fb_id%22%3A%22a%22%2C%22f_name%22%3A%22%FF%22%7D", 400},
        {"getplayer-info", 400},
        {"getplayer-info?id=" + std::string(300, 'x'), 400},
        {"getplayer-info?id=a%00b", 400},
        {"getplayer-rank?id=nobody&score=abc", 400},
        {"getplayer-rank?id=nobody&score=1e300", 400},
        {"getplayer-rank?id=nobody&score=nan", 400},
        {"update-collectables?data=%7B%22fb_id%22%3A%22a%22%7D", 400},
        {"no-such-endpoint", 404},
    };
    for (const Case& c : cases) {
        auto response = call(baseUrl_ + c.target);
        EXPECT_EQ(response.status, c.status) << c.target << " -> " << response.text;
        // The comma closes the number, so a body with a longer number that merely starts with the
        // same digits does not match.
        EXPECT_NE(response.text.find("\"statusCode\":" + std::to_string(c.status) + ","),
                  std::string::npos)
            << c.target;
        EXPECT_TRUE(nlohmann::json::accept(response.text)) << c.target << " -> " << response.text;
    }
    // The server still answers normally afterwards.
    EXPECT_EQ(call(baseUrl_ + "getplayer-info?id=nobody").status, 404);
}

// Names and identifiers are held to the strict text check: what is not UTF-8, or holds a
// control character, is refused and never stored; every answer stays valid JSON.
TEST_F(ApiAccessTest, TextThatIsNotCleanUtf8IsRefusedAndNotStored) {
    struct Case {
        const char* what;
        std::string name;
        bool accepted;
    };
    // The accepted names show that multi-byte text as such is fine. C2 85 is well-formed UTF-8 but
    // encodes the control U+0085, so checking the encoding alone would let it through. The "Ann"
    // literal is split before "Bo" because B is a hex digit and would otherwise be read as part of
    // the \xA0 escape.
    const Case cases[] = {
        {"accents and a card emoji", "Zo\xC3\xAB \xF0\x9F\x83\x8F", true},
        {"no-break space",
         "Ann\xC2\xA0"
         "Bo",
         true},
        {"overlong NUL", "a\xC0\x80", false},
        {"surrogate", "a\xED\xA0\x80", false},
        {"above U+10FFFF", "a\xF5\x80\x80\x80", false},
        {"truncated", "a\xE2\x82", false},
        {"C1 next line", "a\xC2\x85", false},
        {"C0 newline", "a\nb", false},
        {"DEL", "a\x7F", false},
    };
    int index = 0;
    for (const Case& c : cases) {
        // A new account for each case, from "test:text0" on, so that the store lookup below tells
        // about this name alone and not about an earlier accepted one.
        std::string subject = "text" + std::to_string(index++), id = "test:" + subject;
        // The game's own builder: invalid bytes travel percent-encoded inside the JSON text.
        std::string json =
            "{\"fb_id\":\"" + id + "\",\"f_name\":\"" + c.name + "\",\"score\":\"0\"}";
        // The token matches the id even in the refused cases, so a 400 is about the name and not
        // about the sign-in.
        auto response = call(baseUrl_ + "user-register?data=" + common::percentEncode(json),
                             kTestApiKey, {{kIdTokenHeader, idTokenFor(subject)}});
        EXPECT_EQ(response.status, c.accepted ? 200 : 400) << c.what << ": " << response.text;
        EXPECT_TRUE(nlohmann::json::accept(response.text)) << c.what << ": " << response.text;
        EXPECT_EQ(store_->findPlayer(id).has_value(), c.accepted) << c.what;
    }
    // The same control written as a JSON escape is the same character.
    auto escaped = call(baseUrl_ + "user-register?data=" +
                        common::percentEncode(R"({"fb_id":"esc","f_name":"a\u0085b"})"));
    EXPECT_EQ(escaped.status, 400) << escaped.text;
    EXPECT_FALSE(store_->findPlayer("esc"));
}

// Whatever bytes a parameter holds, every endpoint's answer is valid JSON.
TEST_F(ApiAccessTest, EveryAnswerIsValidJsonWhateverTheParameters) {
    // Besides broken UTF-8, these hold JSON's own special characters, a lone surrogate written as
    // a JSON escape, an overlong value and numbers out of range. The last one decodes once to the
    // text "%2F"; a second decoding would turn it into a slash.
    const std::string hostile[] = {"%FF%FE",
                                   "%C0%80",
                                   "%ED%A0%80",
                                   "%F5%80%80%80",
                                   "%E2%82",
                                   "%C2%85",
                                   "%00",
                                   "%22%5C",
                                   "%0A%0D%1F%7F",
                                   "%7B%22fb_id%22%3A%22%FF%22%7D",
                                   "%7B%22fb_id%22%3A%22a%5Cud800%22%7D",
                                   std::string(600, 'x'),
                                   "-1",
                                   "1e999",
                                   "%25%32%46"};
    const std::string paths[] = {
        std::string(kPlayersPath) + "user-register",
        std::string(kPlayersPath) + "getplayer-info",
        std::string(kPlayersPath) + "getplayer-collectables",
        std::string(kPlayersPath) + "update-collectables",
        std::string(kPlayersPath) + "getplayer-rank",
        std::string(kPlayersPath) + "%FF",
        kFindWordPath,
        "/kuzogame/web/v1/links/create",
    };
    for (const std::string& path : paths) {
        for (const std::string& value : hostile) {
            // The value goes into each known parameter and also serves as a parameter name, so one
            // target reaches an endpoint whichever parameter it reads. With 15 values and 8 paths
            // that makes 120 requests.
            std::string target = path + "?id=" + value + "&data=" + value + "&score=" + value +
                                 "&word=" + value + "&link=" + value + "&" + value + "=" + value;
            // Calls the handler directly, without the HTTP server or client between. The status is
            // left open and shown only on failure, because the rule tested is about the body
            // alone.
            ApiResponse response = api_->handle({"POST", target, std::string(kTestApiKey), {}, {}});
            EXPECT_TRUE(nlohmann::json::accept(response.body))
                << target << " -> " << response.status << " " << response.body;
        }
    }
}

TEST_F(ApiAccessTest, EncodedSlashIsNotASeparator) {
    registerDirectly("p1", "Ann");
    std::string players = origin_ + "/kuzogame/web/v1/players";
    // An unknown player also gives 404, so the player has to exist and this plain call has to
    // succeed. Only then do the 404s below speak of the path.
    EXPECT_EQ(call(players + "/getplayer-info?id=p1").status, 200);
    EXPECT_EQ(call(players + "/getplayer%2Dinfo?id=p1").status, 200);  // other escapes decode
    EXPECT_EQ(call(players + "%2Fgetplayer-info?id=p1").status, 404);
    EXPECT_EQ(call(players + "%2fgetplayer-info?id=p1").status, 404);
    EXPECT_EQ(call(origin_ + "/kuzogame%2Fweb/v1/players/getplayer-info?id=p1").status, 404);
    EXPECT_EQ(call(origin_ + "/dictionary/web/v1/dictionary%2Ffind-word?word=CAT").status, 404);
}

TEST(QueryDecoding, DecodesPercentAndPlusAndRefusesBrokenEscapes) {
    // In a query a bare "+" is a space, while "%2B" is a real plus. Replacing "+" after decoding
    // the escapes would lose that difference.
    EXPECT_EQ(percentDecode("a%20b+c%2Bd"), "a b c+d");
    EXPECT_EQ(percentDecode("%C3%BC"), "\xC3\xBC");
    EXPECT_FALSE(percentDecode("%"));
    EXPECT_FALSE(percentDecode("%4"));
    EXPECT_FALSE(percentDecode("%G0"));
    // The query is split at "&" before its values are decoded, so "a%26b" stays one value, "a&b".
    // The empty piece in "&&" does no harm, and a name without "=" is present with an empty value,
    // unlike a missing one.
    auto target = parseTarget("/p/x?id=a%26b&&score=1&flag");
    ASSERT_TRUE(target);
    EXPECT_EQ(target->path, "/p/x");
    EXPECT_EQ(target->value("id"), "a&b");
    EXPECT_EQ(target->value("score"), "1");
    EXPECT_EQ(target->value("flag"), "");
    EXPECT_FALSE(target->value("missing"));
    // In the path "+" is a plus and an encoded "/" stays encoded.
    auto path = parseTarget("/a+b/c%2Fd%2fe%41?x=a+b");
    ASSERT_TRUE(path);
    // "%41" becomes "A", but both spellings of the encoded slash are kept as written, upper and
    // lower case. Decoding them here would make them separators when the path is matched.
    EXPECT_EQ(path->path, "/a+b/c%2Fd%2feA");
    EXPECT_EQ(path->value("x"), "a b");
    // A broken escape in the path refuses the whole target, not just that segment.
    EXPECT_FALSE(parseTarget("/a%2"));
}

}  // namespace
}  // namespace backend::testing

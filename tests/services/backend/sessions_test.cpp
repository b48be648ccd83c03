// Who may write which record: registration proven by an ID token, writes by the session
// token it hands out; and the short invitation links. Real server, real SQLite.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "account/backend_api.h"
#include "account/collectables.h"
#include "account/short_link.h"
#include "common/text.h"
#include "tests/services/backend/backend_fixture.h"

namespace backend::testing {
namespace {

using kuzo::testing::TestIdentity;

// Checks over HTTP, on both database engines, what a caller has to show before the server writes.
// Registration takes an ID token and answers with a session token and a renewal token in headers;
// uploads and reports then carry the session token, and once it has ended the renewal token is
// exchanged for a new pair. Tests that need time to pass move the server's clock or issue a token
// dated back. The short-link tests below turn an invitation into a coded link and fetch it with
// curl directly, so that the redirect itself can be seen.
class SessionsTest : public BackendOnBothEngines {
  protected:
    std::string registerUrl(const std::string& id) {
        return account::createDataUrl(baseUrl_, "user-register",
                                      {{"fb_id", id}, {"f_name", "Name"}, {"score", "0"}});
    }
    engine::WebResponse registerWith(const std::string& id, const std::string& idToken) {
        return call(registerUrl(id), kTestApiKey, {{kIdTokenHeader, idToken}});
    }
    std::string uploadUrl(const std::string& id, const std::string& gold) {
        return account::collectablesUploadUrl(
            baseUrl_, {id, "0,0,0,0,0,0,0,0,0,0,", gold, "0", "0", "1", "1", "1", "1"});
    }
    // A renewal token straight from the session tokens, as a registration now would give.
    std::string renewRaw(const std::string& id) {
        return sessions_->grant(id, serverNow()).renewal.token;
    }
    std::string reportUrl(const std::string& id, const std::string& points) {
        return account::createUrl(baseUrl_, "getplayer-rank", {{"id", id}, {"score", points}});
    }
};

TEST_P(SessionsTest, RegistrationNeedsAValidIdTokenOfTheSameAccount) {
    long long now = secondsNow();
    TestIdentity stranger("k1");  // same key id, other key: a forged token
    auto claims = [&](const std::string& sub) {
        return TestIdentity::claims(kTestIssuer, kTestClientId, sub, now);
    };
    // Takes the claims by value, so a changed claim stays out of the other rows.
    auto with = [&](nlohmann::json c, const char* key, nlohmann::json value) {
        c[key] = std::move(value);
        return c;
    };
    struct Case {
        const char* what;
        std::string idToken;
        std::string fbId;
    };
    // Rows differ from the accepted request further down in the token or the account id. Account
    // u1 of the test issuer has to register as "test:u1"; the bare "u1" and "google:u1" are
    // refused though the token itself is valid.
    const Case refused[] = {
        {"no token", "", "test:u1"},
        {"token of another account", testIdentity().sign(claims("u2")), "test:u1"},
        {"unprefixed id", testIdentity().sign(claims("u1")), "u1"},
        {"other provider's prefix", testIdentity().sign(claims("u1")), "google:u1"},
        {"expired", testIdentity().sign(with(claims("u1"), "exp", now - 3600)), "test:u1"},
        {"other audience", testIdentity().sign(with(claims("u1"), "aud", "someone")), "test:u1"},
        {"untrusted issuer", testIdentity().sign(with(claims("u1"), "iss", "https://evil")),
         "test:u1"},
        {"forged signature", stranger.sign(claims("u1")), "test:u1"},
        {"tampered signature", kuzo::testing::tampered(testIdentity().sign(claims("u1"))),
         "test:u1"},
        {"not a token", "abc.def.ghi", "test:u1"},
    };
    for (const Case& c : refused) {
        auto response =
            c.idToken.empty() ? call(registerUrl(c.fbId)) : registerWith(c.fbId, c.idToken);
        EXPECT_EQ(response.status, 401) << c.what;
        EXPECT_EQ(response.header(kSessionTokenHeader), "") << c.what;
    }
    EXPECT_FALSE(store_->findPlayer("test:u1"));

    auto accepted = registerWith("test:u1", testIdentity().sign(claims("u1")));
    ASSERT_TRUE(accepted.ok) << accepted.text;
    EXPECT_NE(accepted.text.find("\"message\":\"player registered\""), std::string::npos);
    std::string session = accepted.header(kSessionTokenHeader);
    // In base64 without padding, 32 bytes take 43 characters (256 / 6, rounded up).
    EXPECT_GE(session.size(), 43u);  // 32 random bytes
    long long expires = std::stoll(accepted.header(kSessionExpiresHeader));
    // The header holds an absolute time in seconds. A lifetime of 3600 s fits the window, and the
    // 100 s above it leave room for the time since now was read.
    EXPECT_GT(expires, now + 3000);
    EXPECT_LE(expires, now + 3700);
    EXPECT_EQ(store_->findPlayer("test:u1")->name, "Name");
}

TEST_P(SessionsTest, ASessionWritesOnlyItsOwnPlayersRecord) {
    auto ann = registerWith("test:ann", idTokenFor("ann"));
    auto bob = registerWith("test:bob", idTokenFor("bob"));
    ASSERT_TRUE(ann.ok && bob.ok);
    const engine::WebHeaders annSession{{kSessionTokenHeader, ann.header(kSessionTokenHeader)}};
    const engine::WebHeaders bobSession{{kSessionTokenHeader, bob.header(kSessionTokenHeader)}};
    ASSERT_TRUE(call(uploadUrl("test:bob", "3"), kTestApiKey, bobSession).ok);
    // 131 - 101 gives bob a score of 30, and gold is 3; both values must survive the refused
    // writes below.
    ASSERT_TRUE(call(reportUrl("test:bob", "131"), kTestApiKey, bobSession).ok);

    struct Case {
        const char* what;
        engine::WebHeaders headers;
    };
    // The made-up token has 43 characters, the least a real one has, so it is not refused merely
    // for being too short.
    const Case intruders[] = {
        {"another player's session", annSession},
        {"no session", {}},
        {"made-up session", {{kSessionTokenHeader, std::string(43, 'A')}}},
        {"an ID token instead", {{kSessionTokenHeader, idTokenFor("bob")}}},
    };
    for (const Case& c : intruders) {
        // Either write would show if it went through: gold would turn to 99, and 250 after 131
        // would add 119 to the score.
        EXPECT_EQ(call(uploadUrl("test:bob", "99"), kTestApiKey, c.headers).status, 401) << c.what;
        EXPECT_EQ(call(reportUrl("test:bob", "250"), kTestApiKey, c.headers).status, 401) << c.what;
    }
    EXPECT_EQ(store_->collectables("test:bob")->at(1), "3");
    EXPECT_EQ(store_->findPlayer("test:bob")->score, 30);
    // Reading stays open to the api key alone; the rank-list request writes nothing.
    EXPECT_TRUE(call(reportUrl("test:bob", "0")).ok);
    EXPECT_TRUE(call(account::collectablesDownloadUrl(baseUrl_, "test:bob")).ok);
    // The intruder's own record is still its own to write.
    EXPECT_TRUE(call(uploadUrl("test:ann", "1"), kTestApiKey, annSession).ok);
}

TEST_P(SessionsTest, SessionsExpireAndOnlyTheirHashIsStored) {
    // The player exists, so the 401 below can only be due to the token's age.
    store_->registerPlayer("old", "Old");
    std::string stale = sessions_->issue("old", secondsNow() - 7200).token;  // lived 3600 s
    EXPECT_EQ(call(uploadUrl("old", "1"), kTestApiKey, {{kSessionTokenHeader, stale}}).status, 401);
    std::string fresh = registerDirectly("new", "New");

    // Reads the table itself: one row is left, for the new player, and it holds the SHA-256 of the
    // token and not the token.
    auto rows = store_->query("SELECT token_hash, player FROM sessions").rows;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text(0), sha256Hex(fresh));  // the expired one was dropped on the way
}

TEST_P(SessionsTest, AnEndedSessionIsRenewedOnceByItsRenewalToken) {
    const engine::WebResponse registered = registerWith("test:u1", idTokenFor("u1"));
    ASSERT_EQ(registered.status, 200);
    const std::string session = registered.header(kSessionTokenHeader);
    const std::string renewal = registered.header(kRenewalTokenHeader);
    ASSERT_FALSE(renewal.empty());
    EXPECT_NE(renewal, session);
    auto write = [&](const std::string& token) {
        return call(uploadUrl("test:u1", "1"), kTestApiKey, {{kSessionTokenHeader, token}}).status;
    };
    auto renew = [&](const std::string& token) {
        return call(baseUrl_ + "session-renew", kTestApiKey, {{kRenewalTokenHeader, token}});
    };
    EXPECT_EQ(write(session), 200);
    advanceServerClock(kSessionSeconds);
    EXPECT_EQ(write(session), 401);  // ended

    const engine::WebResponse renewed = renew(renewal);
    ASSERT_EQ(renewed.status, 200);
    const std::string next = renewed.header(kSessionTokenHeader);
    const std::string nextRenewal = renewed.header(kRenewalTokenHeader);
    EXPECT_EQ(write(next), 200);
    EXPECT_NE(nextRenewal, renewal);
    // A renewal token is good once; a session token, or nothing, renews nothing.
    for (const std::string& refused : {renewal, next, std::string("x"), std::string()})
        EXPECT_EQ(renew(refused).status, 401);
    // Still good after the four refused tries above: a refusal does not use up the player's
    // current renewal token.
    EXPECT_EQ(renew(nextRenewal).header(kRenewalTokenHeader).empty(), false);
    // Nor does one whose own time is up.
    const std::string last = renewRaw("test:u1");
    // The token was granted on the moved clock, so this step alone uses up its time.
    advanceServerClock(kRenewalSeconds);
    EXPECT_EQ(renew(last).status, 401);
}

// ---- short links ---------------------------------------------------------------------

struct RawAnswer {
    // Stays 0 when the transfer fails, so a status check then fails too.
    long status = 0;
    std::string location, contentType, body;
};

// Write callback for libcurl, which may hand over the body in several pieces, so it appends.
// Returning less than it was given would make curl abort the transfer.
size_t keep(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// A GET that does not follow redirects, as a browser's first request.
RawAnswer rawGet(const std::string& url, const char* accept) {
    RawAnswer answer;
    CURL* curl = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, (std::string("Accept: ") + accept).c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    if (curl_easy_perform(curl) == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
        char* location = nullptr;
        // curl reports the target here because it was not told to follow redirects. The string
        // belongs to the handle and is null without a redirect, hence the check and the copy
        // before cleanup.
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
        if (location) answer.location = location;
        char* type = nullptr;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
        if (type) answer.contentType = type;
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return answer;
}

// Asks for short links as the game does and takes the link out of the answer by hand, so that the
// game's own reader, readShortLink, can be compared with it.
class ShortLinksTest : public BackendOnBothEngines {
  protected:
    // The level screen's own request.
    engine::WebResponse shorten(const std::string& link) {
        return call(account::shortLinkRequestUrl(origin_ + "/", link));
    }
    // Cuts in two steps: the piece after the marker, then the part before the closing quote. An
    // answer without a link gives an empty string.
    std::string shortLinkOf(const engine::WebResponse& response) {
        auto piece = account::nonEmptyPieceAt(response.text, "\"shortLink\":\"", 1);
        auto link = piece ? account::nonEmptyPieceAt(*piece, "\"", 0) : std::nullopt;
        return link ? std::string(*link) : std::string();
    }
};

TEST_P(ShortLinksTest, AShortLinkLeadsToItsInvitationAndOffersTheAppLink) {
    // The digits are 18446744073709551615, the largest unsigned 64-bit number, followed by the
    // level digit 5.
    const std::string invitation = std::string(kInvitePrefix) + "room184467440737095516155";
    auto made = shorten(invitation);
    ASSERT_TRUE(made.ok) << made.text;
    std::string shortLink = shortLinkOf(made);
    EXPECT_EQ(account::readShortLink(made.text), shortLink);
    // An ASSERT, because the subtraction below is unsigned and would wrap to a huge length if the
    // link were shorter than the prefix.
    ASSERT_EQ(shortLink.rfind(origin_ + "/l/", 0), 0u) << shortLink;
    EXPECT_GE(shortLink.size() - (origin_.size() + 3), 16u);  // 96 bits in base64url
    EXPECT_NE(shortLinkOf(shorten(invitation)), shortLink);   // every invitation its own code

    auto redirect = rawGet(shortLink, "*/*");
    EXPECT_EQ(redirect.status, 302);
    EXPECT_EQ(redirect.location, invitation);

    // The same link answers by the Accept header: a client that asks for HTML gets a page with the
    // app link in place of the 302.
    auto page = rawGet(shortLink, "text/html,application/xhtml+xml");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.contentType.rfind("text/html", 0), 0u);
    EXPECT_NE(page.body.find("href=\"kuzo://kuzo.test/?invite/room184467440737095516155\""),
              std::string::npos)
        << page.body;

    for (const std::string unknown : {"AAAAAAAAAAAAAAAA", "x", "%3Cscript%3E", ""})
        EXPECT_EQ(rawGet(origin_ + "/l/" + unknown, "*/*").status, 404) << unknown;
}

TEST_P(ShortLinksTest, OnlyInvitationLinksOfTheGameAreShortened) {
    // The last digit is the level and the digits before it the room, so "room15" is room 1 at
    // level 5. A room number of 30 digits is refused, while the 20 digits in the test above pass.
    const std::string refused[] = {
        "https://evil.example/?invite/room15",
        std::string(kInvitePrefix) + "room1",   // no level digit
        std::string(kInvitePrefix) + "room12",  // level 2 does not exist
        std::string(kInvitePrefix) + "room1a5",
        std::string(kInvitePrefix) + "room15&x=<b>",
        std::string(kInvitePrefix) + "room" + std::string(30, '1') + "5",
        "",
    };
    for (const std::string& link : refused) EXPECT_EQ(shorten(link).status, 400) << link;
    // Built by hand to leave out the api key. The link itself is well formed, so the 401 is about
    // the key.
    EXPECT_EQ(call(origin_ + kCreateLinkPath +
                       "?link=" + common::percentEncode(std::string(kInvitePrefix) + "room15"),
                   std::nullopt)
                  .status,
              401);  // making links needs the api key
}

INSTANTIATE_TEST_SUITE_P(Engines, SessionsTest, bothEngines(), engineName);
INSTANTIATE_TEST_SUITE_P(Engines, ShortLinksTest, bothEngines(), engineName);

}  // namespace
}  // namespace backend::testing

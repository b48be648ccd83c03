// The client's builders and readers against a real kuzo-backend, through the curl client.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "account/backend_api.h"
#include "account/collectables.h"
#include "tests/services/backend/backend_fixture.h"

namespace account {
namespace {

using backend::testing::BackendFixture;

// Adds to the fixture the three steps the tests share: registering a player, reporting points
// under that player's session, and fetching the rank list through the client's own reader.
class BackendRoundTrip : public BackendFixture {
  protected:
    // Through the sign-in's registration for an account of the test provider ("test:"
    // + subject); straight into the store for the others.
    void registerPlayer(const std::string& id, const std::string& name) {
        // The prefix decides the route. For "test:abc" the identity token is made for the subject
        // "abc", while fb_id keeps the whole "test:abc".
        const std::string prefix = "test:";
        if (id.rfind(prefix, 0) != 0) {
            registerDirectly(id, name);
            return;
        }
        auto response =
            call(createDataUrl(baseUrl_, "user-register",
                               {{"fb_id", id}, {"f_name", name}, {"score", "0"}}),
                 backend::testing::kTestApiKey,
                 {{kIdTokenHeader, backend::testing::idTokenFor(id.substr(prefix.size()))}});
        // A failed ASSERT leaves only this helper, not the test that called it. The return also
        // keeps a failed registration from storing a session token.
        ASSERT_TRUE(response.ok) << response.error << " " << response.text;
        // The answer's header carries the session token, kept under the player's id for later
        // calls made as that player.
        sessionTokens_[id] = response.header(kSessionTokenHeader);
    }
    void report(const std::string& id, float points) {
        ASSERT_TRUE(callAs(id, createUrl(baseUrl_, "getplayer-rank",
                                         {{"id", id}, {"score", formatPoints(points)}}))
                        .ok);
    }
    // Asks with a score of 0, which leaves the stored points as they are: r4 below still reads 90
    // afterwards.
    RankListReading rankList(const std::string& id) {
        auto response = call(createUrl(baseUrl_, "getplayer-rank", {{"id", id}, {"score", "0"}}));
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns one.
        EXPECT_TRUE(response.ok) << response.error;
        return readRankList(response.text);
    }
};

TEST_F(BackendRoundTrip, AwkwardNameRegistersAndReadsBackIntact) {
    // Each part strains a different layer: quotes and the backslash the JSON escaping, & and = and
    // + the query, and %41 would turn into A if the text were decoded twice.
    const std::string name = "Zo\xC3\xAB \"Q\" & = O'Brien \xE6\x9D\x8E\\ + %41";
    const std::string id = "test:id \"&=\xC3\xBC";
    registerPlayer(id, name);
    // Looks into the store directly, so a fault in registering shows apart from one in reading
    // back.
    EXPECT_EQ(store_->findPlayer(id)->name, name);

    auto profile = call(createUrl(baseUrl_, "getplayer-info", {{"id", id}}));
    ASSERT_TRUE(profile.ok);
    EXPECT_EQ(readProfileScore(profile.text), "0");
    EXPECT_EQ(nlohmann::json::parse(profile.text)["data"]["f_name"], name);

    auto reading = rankList(id);
    ASSERT_TRUE(reading.rows);
    ASSERT_EQ(reading.rows->size(), 1u);
    // A row's text is rank, name and score joined by commas.
    EXPECT_EQ((*reading.rows)[0], "1," + name + ",0");
}

TEST_F(BackendRoundTrip, CollectablesRoundTrip) {
    registerPlayer("c1", "Cy");
    // Not uploaded yet: a status the start-up reads as "keep your own counters".
    auto before = call(collectablesDownloadUrl(baseUrl_, "c1"));
    // The call itself succeeds. It is the status inside the answer's text that says there is
    // nothing to take over.
    ASSERT_TRUE(before.ok);
    EXPECT_FALSE(readCollectables(before.text).statusOk);

    CollectablesRecord record{"c1", "3,0,1,0,0,0,0,1500,1500,1500", "2", "1", "0", "12", "7", "40",
                              "22"};
    ASSERT_TRUE(callAs("c1", collectablesUploadUrl(baseUrl_, record)).ok);
    record.roundWon = "23";  // the next upload carries the whole record again
    ASSERT_TRUE(callAs("c1", collectablesUploadUrl(baseUrl_, record)).ok);

    auto after = call(collectablesDownloadUrl(baseUrl_, "c1"));
    ASSERT_TRUE(after.ok);
    auto reading = readCollectables(after.text);
    ASSERT_TRUE(reading.statusOk);
    ASSERT_TRUE(reading.complete());
    // Listed in the order in which the reader returns its values, since the loop compares by
    // position.
    const std::string expected[] = {record.achievement, record.gold,       record.silver,
                                    record.bronze,      record.gamePlayed, record.gameWon,
                                    record.roundPlayed, record.roundWon};
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(reading.values[i].second, expected[i]) << i;
}

TEST_F(BackendRoundTrip, UploadOfUnknownOrGuestPlayerFailsAndStoresNothing) {
    CollectablesRecord record{"", "0,0,0,0,0,0,0,0,0,0,", "0", "0", "0", "0", "0", "0", "0"};
    // The empty identifier is refused with 400 even though no session is sent, so that answer
    // comes ahead of the 401 below.
    EXPECT_EQ(call(collectablesUploadUrl(baseUrl_, record)).status, 400);
    record.fbId = "stranger";
    EXPECT_EQ(call(collectablesUploadUrl(baseUrl_, record)).status, 401);  // no session
    openSession("stranger");  // a session whose player has no record
    EXPECT_EQ(callAs("stranger", collectablesUploadUrl(baseUrl_, record)).status, 404);
    // Checked in the store itself, as an error status alone would not prove that nothing was
    // written.
    EXPECT_FALSE(store_->collectables("stranger"));
}

TEST_F(BackendRoundTrip, RankListReadsEveryRow) {
    struct Entry {
        std::string id, name;
        float points;
    };
    // Covers a comma, quotes and an empty string as names, and a tie at 150 points between r1 and
    // r3.
    const Entry entries[] = {{"r1", "Ann", 150},
                             {"r2", "Bob, Jr", 202},
                             {"r3", "C\"3\"", 150},
                             {"r4", "Dee", 90},
                             {"r5", "", 120}};
    for (const Entry& e : entries) {
        registerPlayer(e.id, e.name);
        // Each report is 101 above the points expected in the list: r1 sends 251 and is listed
        // with 150.
        report(e.id, 101 + e.points);  // the overall score counts the points won
    }
    auto reading = rankList("r4");
    EXPECT_EQ(reading.playerRank, "5");
    EXPECT_EQ(reading.playerScore, "90");
    ASSERT_TRUE(reading.rows);
    EXPECT_TRUE(reading.droppedRows.empty());
    // The tied players get separate ranks, 2 for Ann and 3 for C"3". The comma in "Bob, Jr" is not
    // escaped in the row's text.
    EXPECT_EQ(*reading.rows, (std::vector<std::string>{"1,Bob, Jr,202", "2,Ann,150", "3,C\"3\",150",
                                                       "4,,120", "5,Dee,90"}));
}

TEST_F(BackendRoundTrip, UnknownPlayerIsAFailedCall) {
    auto profile = call(createUrl(baseUrl_, "getplayer-info", {{"id", "nobody"}}));
    EXPECT_FALSE(profile.ok);
    EXPECT_EQ(profile.status, 404);
    // For an HTTP failure the error text is the status line of the answer.
    EXPECT_EQ(profile.error, "HTTP/1.1 404 Not Found");
    EXPECT_FALSE(
        call(createUrl(baseUrl_, "getplayer-rank", {{"id", "nobody"}, {"score", "0"}})).ok);
}

TEST_F(BackendRoundTrip, NoServerIsATransportFailure) {
    // Port 1, where nothing listens: the stopped server's own port could meanwhile be taken
    // by another test's server.
    auto response = call(createUrl(std::string("http://127.0.0.1:1") + backend::kPlayersPath,
                                   "getplayer-info", {{"id", "x"}}));
    EXPECT_FALSE(response.ok);
    // Status 0 means that no HTTP answer arrived, which sets this case apart from the 404 above.
    EXPECT_EQ(response.status, 0);
    EXPECT_FALSE(response.error.empty());
}

}  // namespace
}  // namespace account

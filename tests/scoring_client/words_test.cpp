// The dictionary component `words` in a headless engine against a real kuzo-backend with
// WordNet: confirmed words fill both caches, other answers leave them alone, lookups run
// in parallel, and a refused key is logged.
#include "scoring/words.h"

#include <gtest/gtest.h>

#include <set>

#include "tests/account_client/client_harness.h"

namespace card::kuzo::quelmar {
namespace {

// Drives the dictionary component through real requests, whose answers arrive only while the
// engine runs. Each test opens a screen holding the component, starts lookups, and then waits with
// runUntil before checking results. A confirmed word puts its meaning in fetchedWords and its type
// in fetchedWordType, where CheckWord and the later checks find it; an unconfirmed one still calls
// back, with false. Settings such as the key are changed before the screen opens.
class WordsTest : public client::testing::ClientHarness {
  protected:
    bool wantsDictionary() const override { return true; }
};

TEST_F(WordsTest, ShownWithItsScreenItHasTheLetterValuesAndTheConfiguredAddress) {
    auto& dictionary = openScreenWith<words>();
    EXPECT_EQ(dictionary.wordPt.size(), 27u);
    EXPECT_EQ(dictionary.wordPt["special"], 20);
    EXPECT_EQ(dictionary.dictionaryUrl, origin_ + "/dictionary/web/v1/dictionary/find-word");
}

TEST_F(WordsTest, RealWordIsConfirmedWithItsMeaningAndType) {
    auto& dictionary = openScreenWith<words>();
    // Empty means no answer yet, which a plain bool could not tell apart from a rejected word.
    std::optional<bool> counted;
    dictionary.lookUpWord("GEESE", [&](bool confirmed) { counted = confirmed; });
    ASSERT_TRUE(runUntil([&] { return counted.has_value(); }));
    EXPECT_TRUE(*counted);
    EXPECT_TRUE(dictionary.CheckWord("GEESE"));
    // rfind with position 0 matches only at the start, so this is a prefix test and the rest of
    // the meaning is left open.
    EXPECT_EQ(dictionary.fetchedWords["GEESE"].rfind("web-footed long-necked", 0), 0u);
    // Comparing the whole map also proves that nothing else was stored.
    EXPECT_EQ(dictionary.fetchedWordType,
              (std::map<std::string, std::string>{{"GEESEType", "noun"}}));
    EXPECT_TRUE(logged(dictionary.dictionaryUrl + "?word=GEESE"));
    EXPECT_EQ(linesStartingWith("WWW Ok!: {\"statusCode\":200,").size(), 1u);

    // Clearing empties both maps, so a word confirmed in one round has to be looked up again in
    // the next.
    dictionary.clearRound();
    EXPECT_FALSE(dictionary.CheckWord("GEESE"));
    EXPECT_TRUE(dictionary.fetchedWordType.empty());
}

TEST_F(WordsTest, UnknownOffensiveAndSpecialWordsAreNotStored) {
    auto& dictionary = openScreenWith<words>();
    std::vector<bool> answers;
    for (const char* word : {"XQZ", "SHIT", "CAspecialT"})
        dictionary.lookUpWord(word, [&](bool confirmed) { answers.push_back(confirmed); });
    // Waits for the number of answers rather than a particular one, since their order is not
    // fixed.
    ASSERT_TRUE(runUntil([&] { return answers.size() == 3; }));
    EXPECT_EQ(answers, std::vector<bool>(3, false));
    EXPECT_TRUE(dictionary.fetchedWords.empty());
    EXPECT_TRUE(dictionary.fetchedWordType.empty());
}

// One round's lookups go out together; the answers come back in any order and each one
// is handled as it arrives. The same word twice keeps its first entries.
TEST_F(WordsTest, SeveralLookupsInFlightCompleteInAnyOrder) {
    auto& dictionary = openScreenWith<words>();
    const std::vector<std::string> round = {"CAT",    "RUNNING", "XQZ",     "HAPPIEST",
                                            "WALKED", "CAT",     "QUICKLY", "MICE"};
    // A multiset, because CAT is asked twice and both callbacks must be counted.
    std::multiset<std::string> arrived;
    for (const std::string& word : round)
        dictionary.lookUpWord(word, [&, word](bool) { arrived.insert(word); });
    // No frame has run since the loop, so all 8 requests are still pending. Sending them one after
    // another would fail here.
    EXPECT_EQ(web_.pending(), round.size());  // all sent before any answer was handled
    ASSERT_TRUE(runUntil([&] { return arrived.size() == round.size(); }));
    EXPECT_EQ(arrived, std::multiset<std::string>(round.begin(), round.end()));
    // 8 lookups, less the unknown XQZ and the repeated CAT, leave 6 entries.
    EXPECT_EQ(dictionary.fetchedWords.size(), 6u);
    for (const char* word : {"CAT", "RUNNING", "HAPPIEST", "WALKED", "QUICKLY", "MICE"})
        EXPECT_TRUE(dictionary.CheckWord(word)) << word;
    EXPECT_FALSE(dictionary.CheckWord("XQZ"));
    EXPECT_EQ(dictionary.fetchedWordType["CATType"], "noun");
    EXPECT_EQ(dictionary.fetchedWordType["QUICKLYType"], "adverb");
}

TEST_F(WordsTest, FetchWordHandsOverTheWholeAnswer) {
    auto& dictionary = openScreenWith<words>();
    std::string answer;
    dictionary.fetchWord("CAT", [&](const std::string& text) { answer = text; });
    // Text that is not empty serves as the sign of arrival.
    ASSERT_TRUE(runUntil([&] { return !answer.empty(); }));
    EXPECT_EQ(answer.rfind("{\"statusCode\":200,", 0), 0u);
    EXPECT_NE(answer.find("\"word_type\":\"noun\""), std::string::npos);
    EXPECT_TRUE(dictionary.fetchedWords.empty());  // fetchWord does not fill the caches
}

TEST_F(WordsTest, RefusedKeyIsLoggedAndChangesNothing) {
    // Set before the screen opens, so that both requests below go out with the wrong key.
    config_.apiKey = "wrong";
    auto& dictionary = openScreenWith<words>();
    bool fetched = false;
    std::optional<bool> counted;
    dictionary.fetchWord("CAT", [&](const std::string&) { fetched = true; });
    dictionary.lookUpWord("CAT", [&](bool confirmed) { counted = confirmed; });
    ASSERT_TRUE(runUntil([&] { return counted.has_value(); }));
    // The two requests may finish in either order. Only when both refusals are logged does the
    // check that fetched stayed false mean anything; before that, its callback might merely be
    // late.
    ASSERT_TRUE(runUntil([&] { return linesStartingWith("WWW Error: ").size() == 2; }));
    EXPECT_EQ(linesStartingWith("WWW Error: HTTP/1.1 401 Unauthorized").size(), 2u);
    // On a refusal the two calls differ: lookUpWord still calls back, with false, while fetchWord
    // does not call back at all. A caller waiting on fetchWord alone would get no signal.
    EXPECT_FALSE(*counted);
    EXPECT_FALSE(fetched);
    EXPECT_TRUE(dictionary.fetchedWords.empty());
}

TEST_F(WordsTest, AnswerArrivingAfterTheScreenClosedIsDropped) {
    auto& dictionary = openScreenWith<words>();
    bool counted = false;
    dictionary.lookUpWord("CAT", [&](bool) { counted = true; });
    // The request is still out when its screen is replaced. The dictionary reference belongs to
    // the old screen and is not used from here on.
    engine_.openScene("other");
    // The log line proves that the answer did arrive, so a callback that never ran was dropped and
    // not just delayed.
    ASSERT_TRUE(runUntil([&] { return linesStartingWith("WWW Ok!: ").size() == 1; }));
    // A little more engine time gives a wrongly kept callback the chance to run before the check.
    engine_.runFor(0.1);
    EXPECT_FALSE(counted);
}

}  // namespace
}  // namespace card::kuzo::quelmar

// The find-word service on the real WordNet files, read back the way the game reads it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "scoring/word_rules.h"
#include "tests/services/backend/backend_fixture.h"

namespace backend::testing {
namespace {

using card::kuzo::quelmar::readDictionaryAnswer;

class DictionaryTest : public BackendFixture {
  protected:
    bool wantsDictionary() const override { return true; }
    engine::WebResponse lookUp(const std::string& word) {
        return call(card::kuzo::quelmar::dictionaryRequestUrl(origin_ + kFindWordPath, word));
    }
};

TEST_F(DictionaryTest, WordsAreConfirmedThroughTheirBaseForms) {
    struct Case {
        const char* word;
        bool confirmed;
        const char* type;  // expected word type when confirmed
    };
    const Case cases[] = {
        {"CAT", true, "noun"},       {"CATS", true, "noun"},    {"BOXES", true, "noun"},
        {"GEESE", true, "noun"},     {"MICE", true, "noun"},    {"RAN", true, "verb"},
        {"WALKED", true, "verb"},    {"MAKING", true, "noun"},  {"TRIES", true, "noun"},
        {"WRITES", true, "verb"},    {"SWAM", true, "verb"},    {"HAPPIEST", true, "adjective"},
        {"QUICKLY", true, "adverb"}, {"SPECIAL", true, "noun"}, {"XQZ", false, ""},
        {"CATSPECIALX", false, ""},  {"CAspecialT", false, ""}, {"special", false, ""},
        {"specialS", false, ""},     {"PARIS", false, ""},      {"FUCK", false, ""},
        {"SHIT", false, ""},         {"ZZZZZZZZZZ", false, ""},
    };
    for (const Case& c : cases) {
        auto response = lookUp(c.word);
        ASSERT_TRUE(response.ok) << c.word << ": " << response.error;  // every answer counts
        auto confirmed = readDictionaryAnswer(response.text);
        EXPECT_EQ(confirmed.has_value(), c.confirmed) << c.word << ": " << response.text;
        if (confirmed && c.confirmed) {
            EXPECT_EQ(confirmed->wordType, c.type) << c.word;
            EXPECT_FALSE(confirmed->meaning.empty()) << c.word;
            EXPECT_EQ(confirmed->meaning.find('"'), std::string::npos) << c.word;
        }
    }
}

TEST_F(DictionaryTest, OffensiveWordsAreFoundButFlagged) {
    auto response = lookUp("FUCK");
    ASSERT_TRUE(response.ok);
    EXPECT_NE(response.text.find("\"word_offenssive\":\"1\",\""), std::string::npos)
        << response.text;
    // A common word with a rare slang sense stays a word.
    EXPECT_TRUE(readDictionaryAnswer(lookUp("TOOL").text));
}

TEST_F(DictionaryTest, MeaningLeavesOutExampleSentences) {
    auto confirmed = readDictionaryAnswer(lookUp("CAT").text);
    ASSERT_TRUE(confirmed);
    EXPECT_EQ(confirmed->meaning.find("; \""), std::string::npos);
    EXPECT_NE(confirmed->meaning.find("feline"), std::string::npos) << confirmed->meaning;
}

// The word is echoed in the answer: whatever bytes the query holds, the answer is valid JSON
// and still an ordinary "not a word".
TEST_F(DictionaryTest, AnyQueryGetsAValidJsonAnswer) {
    const char* queries[] = {"%FF%FE", "CA%C0%80T", "%ED%A0%80", "%F5%80%80%80", "A%E2%82",
                             "%C2%85", "%00",       "%22%5C",    "%0A%1F%7F"};
    for (const char* query : queries) {
        auto response = call(origin_ + kFindWordPath + "?word=" + query);
        EXPECT_TRUE(response.ok) << query;
        ASSERT_TRUE(nlohmann::json::accept(response.text)) << query << " -> " << response.text;
        EXPECT_EQ(nlohmann::json::parse(response.text)["statusCode"], 404) << query;
    }
}

TEST_F(DictionaryTest, MissingWordParameterIsAnError) {
    EXPECT_EQ(call(origin_ + kFindWordPath).status, 400);
}

TEST(DictionaryCandidates, OnlyLettersWithoutTheSpecialCard) {
    EXPECT_TRUE(isLookupCandidate("Cat"));
    EXPECT_FALSE(isLookupCandidate(""));
    EXPECT_FALSE(isLookupCandidate("ca t"));
    EXPECT_FALSE(isLookupCandidate("caf\xC3\xA9"));
    EXPECT_FALSE(isLookupCandidate("CATspecial"));
    EXPECT_FALSE(isLookupCandidate(std::string(33, 'A')));
}

TEST(DictionaryLoading, MissingDirectoryThrows) {
    EXPECT_THROW(Dictionary::load("/nonexistent/wordnet"), std::runtime_error);
}

}  // namespace
}  // namespace backend::testing

// The find-word service, read back the way the game reads it: the table of words on the real
// WordNet files, the rest on the tests' own cut of them.
#include <gtest/gtest.h>

#include <fstream>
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

class RealWordNetTest : public DictionaryTest {
  protected:
    bool wantsRealWordnet() const override { return true; }
};

TEST_F(RealWordNetTest, WordsAreConfirmedThroughTheirBaseForms) {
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

// The tests' WordNet stands in for the real one only while it answers the same for every
// word the tests look up; make_fixture.py cuts it again when this fails.
TEST(TestsWordNet, AnswersEveryListedWordAsTheRealFilesDo) {
    std::ifstream list(std::string(KUZO_TEST_WORDNET_DIR) + "/words.txt");
    ASSERT_TRUE(list);
    int compared = 0;
    for (std::string word; std::getline(list, word);) {
        if (word.empty() || word[0] == '#') continue;
        SCOPED_TRACE(word);
        auto cut = wordnet().find(word), real = realWordnet().find(word);
        ASSERT_EQ(cut.has_value(), real.has_value());
        if (cut) {
            EXPECT_EQ(cut->base, real->base);
            EXPECT_EQ(cut->type, real->type);
            EXPECT_EQ(cut->meaning, real->meaning);
            EXPECT_EQ(cut->offensive, real->offensive);
        }
        ++compared;
    }
    EXPECT_GT(compared, 0);
}

// A damaged file (a count or offset that is not a number, or absurdly large) loses its bad
// lines and keeps the rest.
TEST(DictionaryLoading, DamagedLinesAreSkipped) {
    const auto dir = freshDirectory("wordnet");
    for (const char* name : {"data.verb", "data.adj", "data.adv", "index.verb", "index.adj",
                             "index.adv", "noun.exc", "verb.exc", "adj.exc", "adv.exc"})
        std::ofstream(dir / name) << "";
    std::ofstream(dir / "data.noun")
        << "02121620 05 n 02 cat 0 true_cat 0 003 @ 02120997 n 0000 | feline mammal\n"
           "0212x620 05 n 01 dog 0 000 | a dog\n"
           "02121621 05 n zz cow 0 000 | a cow\n"
           "02121622 05 n 01 owl 0 99999999999999999999 ;u 07124340 n 0000 | an owl\n"
           "9999999999999999999999 05 n 01 elk 0 000 | an elk\n";
    std::ofstream(dir / "index.noun") << "cat n 1 1 @ 1 0 02121620\n"
                                         "dog n x 0 1 0 0212x620\n"
                                         "cow n 1 18446744073709551615 1 0 02121621\n"
                                         "owl n 1 0 1 0 02121622\n"
                                         "elk n 99999999999 0 1 0 02121623\n";
    const Dictionary dictionary = Dictionary::load(dir.string());
    auto cat = dictionary.find("CAT");
    ASSERT_TRUE(cat);
    EXPECT_EQ(cat->meaning, "feline mammal");
    // An unreadable pointer count loses the pointers, not the synset.
    auto owl = dictionary.find("OWL");
    ASSERT_TRUE(owl);
    EXPECT_EQ(owl->meaning, "an owl");
    for (const char* word : {"DOG", "COW", "ELK"}) EXPECT_FALSE(dictionary.find(word)) << word;
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

TEST(DictionaryLoading, MissingDirectoryThrows) {
    EXPECT_THROW(Dictionary::load("/nonexistent/wordnet"), std::runtime_error);
}

}  // namespace
}  // namespace backend::testing

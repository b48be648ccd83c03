// Letter values and the reading of the dictionary's answer.
#include "scoring/word_rules.h"

#include <gtest/gtest.h>

namespace card::kuzo::quelmar {
namespace {

// Pins the scoring functions by exact inputs and outputs, with no server or engine running. The
// tests follow a word's path: its codes are summed from the letter table, its text goes into the
// request address, the answer is read as plain text, and a confirmed word is entered in two maps.
// Reading depends on the order and endings of the members in the answer, so the sample strings
// matter character by character.
TEST(LetterValues, TableHasTheTwentySevenCodes) {
    LetterValues wordPt;
    setWordPt(wordPt);
    EXPECT_EQ(wordPt.size(), 27u);
    const std::pair<const char*, float> expected[] = {
        {"A", 1}, {"U", 1}, {"S", 3}, {"T", 3},  {"B", 5},  {"J", 5},  {"K", 5},
        {"X", 5}, {"Y", 5}, {"Z", 5}, {"P", 10}, {"Q", 10}, {"W", 10}, {"special", 20}};
    for (const auto& [code, points] : expected) EXPECT_EQ(wordPt.at(code), points) << code;
    // 10 + 3 + 20 + 1 = 34. An empty hand and a code the table lacks both give 0.
    EXPECT_EQ(calculatePoints({"Q", "S", "special", "A"}, wordPt), 34);
    EXPECT_EQ(calculatePoints({}, wordPt), 0);
    EXPECT_EQ(calculatePoints({"?"}, wordPt), 0);
}

TEST(DictionaryRequest, AppendsTheWordUnchanged) {
    std::string url = dictionaryUrlForHost("host.example");
    EXPECT_EQ(url, "https://host.example/dictionary/web/v1/dictionary/find-word");
    // The code "special" travels as those seven letters; it is not replaced by a letter before the
    // request.
    EXPECT_EQ(dictionaryRequestUrl(url, "CAspecialT"), url + "?word=CAspecialT");
}

TEST(DictionaryAnswer, ConfirmsOnlyStatus200AndNotOffensive) {
    const std::string good =
        R"({"statusCode":200,"data":{"word_offenssive":"0","word_description":"a \"small\" cat","word_type":"noun","word":"x"}})";
    auto confirmed = readDictionaryAnswer(good);
    ASSERT_TRUE(confirmed);
    // The escaped quotes around small do not end the description.
    EXPECT_EQ(confirmed->meaning, R"(a \"small\" cat)");  // verbatim, no unescaping
    EXPECT_EQ(confirmed->wordType, "noun");

    // In order: offensive flag set, other status, status after the data, no description, no type,
    // no flag, 2000 which merely begins with 200, empty text, and two texts cut off where a value
    // should start.
    const std::string rejected[] = {
        R"({"statusCode":200,"data":{"word_offenssive":"1","word_description":"d","word_type":"n","w":"x"}})",
        R"({"statusCode":404,"data":{"word_offenssive":"0","word_description":"d","word_type":"n","w":"x"}})",
        R"({"data":{"word_offenssive":"0","word_description":"d","word_type":"n","w":"x"},"statusCode":200})",
        R"({"statusCode":200,"data":{"word_offenssive":"0","word_type":"n","w":"x"}})",
        R"({"statusCode":200,"data":{"word_offenssive":"0","word_description":"d"}})",
        R"({"statusCode":200,"data":{"word_description":"d","word_type":"n","w":"x"}})",
        R"({"statusCode":2000,"word_offenssive":"0","word_description":"d","word_type":"n","w":"x"})",
        "",
        R"("statusCode":)",
        R"("statusCode":200,"word_offenssive":")",
    };
    for (const std::string& answer : rejected) EXPECT_FALSE(readDictionaryAnswer(answer)) << answer;
}

TEST(DictionaryAnswer, LastMemberTextRunsToTheEnd) {
    // A type that is not followed by a further member keeps the rest of the answer.
    auto confirmed = readDictionaryAnswer(
        R"({"statusCode":200,"word_offenssive":"0","word_description":"d","word_type":"noun"}})");
    ASSERT_TRUE(confirmed);
    EXPECT_EQ(confirmed->wordType, "noun\"}}");
}

TEST(WordCache, FirstAcceptedLookupStays) {
    std::map<std::string, std::string> words, types;
    EXPECT_TRUE(storeConfirmedWord(words, types, "CAT", {"feline", "noun"}));
    // False reports that the word was already there, and neither map is overwritten.
    EXPECT_FALSE(storeConfirmedWord(words, types, "CAT", {"other", "verb"}));
    EXPECT_EQ(words.at("CAT"), "feline");
    // The type is filed under the word plus "Type", so code that reads this map must build the
    // same key.
    EXPECT_EQ(types.at("CATType"), "noun");
    EXPECT_EQ(words.size(), 1u);
    EXPECT_EQ(types.size(), 1u);
}

}  // namespace
}  // namespace card::kuzo::quelmar

#include "opponent/anagram_index.h"

#include <gtest/gtest.h>

namespace card::kuzo::quelmar::opponent {
namespace {

const AnagramIndex& index() {
    static const AnagramIndex words(
        {"tea", "EAT", "ART", "stone", "queen", "ox", "ice-cream", "abcdefghij", "cat"});
    return words;
}

struct SpellCase {
    const char* letters;
    int blanks;
    const char* word;  // "" when nothing is spelled
    const char* blankLetters;
};

TEST(AnagramIndex, SpellsWordsFromLettersAndBlanks) {
    const SpellCase cases[] = {
        {"AET", 0, "TEA", ""},                             // the first of two anagrams answers
        {"TAE", 0, "TEA", ""},                             // any order of the letters
        {"RAT", 0, "ART", ""},     {"RA", 1, "ART", "T"},  // a blank stands for the missing letter
        {"NOTS", 1, "STONE", "E"}, {"QEN", 2, "QUEEN", "EU"},  // two blanks, in alphabetical order
        {"TON", 2, "STONE", "ES"}, {"XO", 0, "", ""},          // two letters are no word
        {"O", 1, "", ""},          {"DOG", 0, "", ""},        {"AEE", 0, "", ""},
        {"ABCDEFGHIJ", 0, "", ""},  // ten letters are never dealt into a word
    };
    for (const SpellCase& c : cases) {
        SCOPED_TRACE(std::string(c.letters) + " + " + std::to_string(c.blanks));
        auto spelling = index().spell(c.letters, c.blanks);
        if (std::string(c.word).empty()) {
            EXPECT_FALSE(spelling);
            continue;
        }
        ASSERT_TRUE(spelling);
        EXPECT_EQ(spelling->word, c.word);
        EXPECT_EQ(spelling->blankLetters, c.blankLetters);
    }
}

TEST(AnagramIndex, SkipsWhatCannotBeDealt) {
    // "ox" is too short, "ice-cream" is not letters, "abcdefghij" too long.
    EXPECT_EQ(index().wordCount(), 6u);
}

}  // namespace
}  // namespace card::kuzo::quelmar::opponent

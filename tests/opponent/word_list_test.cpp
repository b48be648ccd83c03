/*
 * Pins down how regular inflections are built from a lemma and its part of speech, and which
 * entries of a WordNet directory become playable words. The second half writes a tiny directory of
 * index and data files, reads it once and checks the order and content of the result. Words come
 * back in capitals, lemmas before derived forms.
 */
#include "opponent/word_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace card::kuzo::quelmar::opponent {
namespace {

// The expected lists are compared as whole vectors, so the order of the forms counts as well as
// their spelling.
TEST(WordList, RegularFormsAreTheOnesTheDictionaryDetaches) {
    using V = std::vector<std::string>;
    EXPECT_EQ(regularForms("cat", "noun"), (V{"cats"}));
    EXPECT_EQ(regularForms("box", "noun"), (V{"boxes"}));
    // A final y turns into "ies" after a consonant, as in city; after a vowel, as in day, it
    // stays.
    EXPECT_EQ(regularForms("city", "noun"), (V{"cities"}));
    EXPECT_EQ(regularForms("day", "noun"), (V{"days"}));
    // A lemma ending in e takes just "d" and loses the e before "ing": bake gives baked and
    // baking.
    EXPECT_EQ(regularForms("bake", "verb"), (V{"bakes", "baked", "baking"}));
    EXPECT_EQ(regularForms("walk", "verb"), (V{"walks", "walked", "walking"}));
    EXPECT_EQ(regularForms("tall", "adj"), (V{"taller", "tallest"}));
    EXPECT_EQ(regularForms("late", "adj"), (V{"later", "latest"}));
    EXPECT_TRUE(regularForms("fast", "adv").empty());
}

TEST(WordList, ReadsLemmasOfAWordNetDirectoryAndSkipsItsLicence) {
    const auto dir = std::filesystem::temp_directory_path() / "kuzo-wordlist-test";
    std::filesystem::create_directories(dir);
    // The last field of an index line is the number that opens its data line. That link matters
    // for ghq, which is lower case here and in capitals in the data file.
    std::ofstream(dir / "index.noun") << "  1 This software and database\n"
                                      << "cat n 1 0 1 0 02121620\n"
                                      << "ice_cream n 1 0 1 0 07611358\n"
                                      << "ox n 1 0 1 0 02405440\n"
                                      << "ghq n 1 0 1 0 08210411\n";
    std::ofstream(dir / "index.verb") << "bake v 1 0 1 0 01666131\n";
    std::ofstream(dir / "data.noun") << "  1 This software and database\n"
                                     << "02121620 05 n 02 cat 0 true_cat 0 000 | feline\n"
                                     << "02405440 05 n 01 ox 0 000 | cattle\n"
                                     << "08210411 14 n 01 GHQ 0 000 | headquarters\n";
    std::ofstream(dir / "data.verb") << "01666131 30 v 01 bake 0 000 | cook\n";
    const auto words = wordNetWords(dir.string());
    std::filesystem::remove_all(dir);
    // Lemmas first, then their forms. "ox" is too short to be dealt, its plural is not;
    // "GHQ" is only ever written in capitals, so the dictionary service refuses it.
    ASSERT_GE(words.size(), 2u);
    // CAT before BAKE also shows that nouns are read ahead of verbs.
    EXPECT_EQ(words[0], "CAT");
    EXPECT_EQ(words[1], "BAKE");
    for (const char* w : {"CATS", "OXES", "BAKED", "BAKING"})
        EXPECT_NE(std::find(words.begin(), words.end(), w), words.end()) << w;
    EXPECT_EQ(std::find(words.begin(), words.end(), "ICE_CREAM"), words.end());
    EXPECT_EQ(std::find(words.begin(), words.end(), "OX"), words.end());
    EXPECT_EQ(std::find(words.begin(), words.end(), "GHQ"), words.end());
}

TEST(WordList, NoDirectoryGivesNoWords) {
    EXPECT_TRUE(wordNetWords("/nonexistent/wordnet").empty());
}

}  // namespace
}  // namespace card::kuzo::quelmar::opponent

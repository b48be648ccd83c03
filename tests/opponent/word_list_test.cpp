#include "opponent/word_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace card::kuzo::quelmar::opponent {
namespace {

TEST(WordList, RegularFormsAreTheOnesTheDictionaryDetaches) {
    using V = std::vector<std::string>;
    EXPECT_EQ(regularForms("cat", "noun"), (V{"cats"}));
    EXPECT_EQ(regularForms("box", "noun"), (V{"boxes"}));
    EXPECT_EQ(regularForms("city", "noun"), (V{"cities"}));
    EXPECT_EQ(regularForms("day", "noun"), (V{"days"}));
    EXPECT_EQ(regularForms("bake", "verb"), (V{"bakes", "baked", "baking"}));
    EXPECT_EQ(regularForms("walk", "verb"), (V{"walks", "walked", "walking"}));
    EXPECT_EQ(regularForms("tall", "adj"), (V{"taller", "tallest"}));
    EXPECT_EQ(regularForms("late", "adj"), (V{"later", "latest"}));
    EXPECT_TRUE(regularForms("fast", "adv").empty());
}

TEST(WordList, ReadsLemmasOfAWordNetDirectoryAndSkipsItsLicence) {
    const auto dir = std::filesystem::temp_directory_path() / "kuzo-wordlist-test";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "index.noun") << "  1 This software and database\n"
                                      << "cat n 1 0 1 0 02121620\n"
                                      << "ice_cream n 1 0 1 0 07611358\n"
                                      << "ox n 1 0 1 0 02405440\n";
    std::ofstream(dir / "index.verb") << "bake v 1 0 1 0 01666131\n";
    const auto words = wordNetWords(dir.string());
    std::filesystem::remove_all(dir);
    // Lemmas first, then their forms; "ox" only as "OXES"? no: a plural of a two-letter noun
    // is a three-letter word and counts.
    ASSERT_GE(words.size(), 2u);
    EXPECT_EQ(words[0], "CAT");
    EXPECT_EQ(words[1], "BAKE");
    for (const char* w : {"CATS", "OXES", "BAKED", "BAKING"})
        EXPECT_NE(std::find(words.begin(), words.end(), w), words.end()) << w;
    EXPECT_EQ(std::find(words.begin(), words.end(), "ICE_CREAM"), words.end());
    EXPECT_EQ(std::find(words.begin(), words.end(), "OX"), words.end());
}

TEST(WordList, NoDirectoryGivesNoWords) {
    EXPECT_TRUE(wordNetWords("/nonexistent/wordnet").empty());
}

}  // namespace
}  // namespace card::kuzo::quelmar::opponent

// GCIDE, the dictionary's second source: entries read from the 1913 dictionary's markup,
// dictd's numbers, and the two sources together on the real files.
#include "services/backend/gcide.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "services/backend/dictionary.h"

namespace backend {
namespace {

// The digits are A-Z for 0 to 25, a-z for 26 to 51, 0-9 for 52 to 61, then + and /. "Fz" is
// therefore 5 * 64 + 51 = 371, and a leading A adds nothing.
TEST(Gcide, DictdNumbersAreBase64MostSignificantFirst) {
    EXPECT_EQ(decodeDictdNumber("A"), 0u);
    EXPECT_EQ(decodeDictdNumber("Fz"), 5u * 64 + 51);
    EXPECT_EQ(decodeDictdNumber("+/"), 62u * 64 + 63);
    // C, I, D, 4 and P are 2, 8, 3, 56 and 15; taken from the left, each step multiplies by 64 and
    // adds the next digit, which ends at 35667471.
    EXPECT_EQ(decodeDictdNumber("CID4P"), ((((2ull * 64 + 8) * 64 + 3) * 64 + 56) * 64 + 15));
    // No digits is no number, as opposed to "A", which is zero.
    EXPECT_FALSE(decodeDictdNumber(""));
    // One character outside the alphabet refuses the whole text; the digits before it are not
    // returned as a shorter number.
    EXPECT_FALSE(decodeDictdNumber("A-B"));
    EXPECT_FALSE(decodeDictdNumber("AAAAAAAAA"));  // past what an offset can be
}

// One entry in the dictionary's markup and what reading it for one word should give. When about is
// false the fields after it are not compared.
struct EntryCase {
    const char* name;
    const char* entry;
    const char* word;
    bool about;  // the entry is about the word
    const char* type;
    const char* meaning;
    bool obsolete;
    bool offensive;
};

// Runs readGcideEntry on literal text, so it needs no installed dictionary. Each case singles out
// one feature of the markup.
TEST(Gcide, EntriesGiveTheirTypeMeaningAndMarks) {
    // The expected meanings show what is taken away: braces, sense numbers, labels such as
    // "(Zool.)", bracketed source tags, author names, and the line breaks with their indent. In
    // the obsolete verb, "v. i." gives the type verb, and "See {Thee}. [Obs.] --Chaucer." gives
    // "See Thee." with obsolete set. "[Obs.]" counts before the definition as well as after it. A
    // word in braces makes the entry about that word when it is listed as a form ("her" under
    // She), not when it is a mere cross-reference ("an" under And).
    const EntryCase cases[] = {
        {"article",
         "The \\The\\ ([th][=e], when emphatic or alone; [th][-e], obscure\n   before a vowel; "
         "37),\n"
         "   definite article. [AS. [eth][=e], a later form.]\n   A word placed before nouns to "
         "limit or individualize their\n   meaning.\n   [1913 Webster]\n",
         "the", true, "article",
         "A word placed before nouns to limit or individualize their meaning.", false, false},
        {"obsolete verb",
         "The \\The\\ ([th][=e]), v. i.\n   See {Thee}. [Obs.] --Chaucer.\n   [1913 Webster]\n",
         "the", true, "verb", "See Thee.", true, false},
        {"conjunction",
         "And \\And\\, conj. [AS. and; akin to OS. endi. Cf, {An} if, {Ante-}.]\n   1. A particle "
         "which expresses the relation of connection or\n      addition.\n   [1913 Webster]\n",
         "and", true, "conjunction",
         "A particle which expresses the relation of connection or addition.", false, false},
        {"a cross-reference is not a form",
         "And \\And\\, conj. [AS. and; Cf, {An} if.]\n   A particle.\n", "an", false, "", "", false,
         false},
        {"a form listed in the first bracket",
         "She \\She\\, pron. [sing. nom. {She}; poss. {Her}. or {Hers}; obj.\n   {Her}; pl. nom. "
         "{They}.] [OE. she, sche.]\n   This woman; this female.\n   [1913 Webster]\n",
         "her", true, "pronoun", "This woman; this female.", false, false},
        {"two headwords, obsolete",
         "Her \\Her\\, Here \\Here\\, pron. pl. [OE. here, hire.]\n   Of them; their. [Obs.] "
         "--Piers Plowman.\n   [1913 Webster]\n",
         "here", true, "pronoun", "Of them; their.", true, false},
        {"obsolete before its definition",
         "Yclad \\Y*clad\"\\, p. p. [Obs.] [AS. geclad.]\n   Clad.\n", "yclad", true, "verb",
         "Clad.", true, false},
        {"another headword",
         "Personal \\Per\"son*al\\ (p[~e]r\"s[u^]n*al), a. [L. personalis.]\n   1. Pertaining to "
         "human beings.\n",
         "she", false, "", "", false, false},
        {"a subject label",
         "cat \\cat\\ (k[a^]t), n. [AS. cat.]\n   1. (Zool.) Any animal belonging to the genus "
         "Felis.\n   [1913 Webster]\n",
         "cat", true, "noun", "Any animal belonging to the genus Felis.", false, false},
        {"offensive", "Zzx \\Zzx\\, n.\n   A vulgar name for a thing.\n   [1913 Webster]\n", "zzx",
         true, "noun", "A vulgar name for a thing.", false, true},
        {"no headword", "garbage without markup\n", "garbage", false, "", "", false, false},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sense = readGcideEntry(c.entry, c.word);
        // An empty result means that the entry is not about the word, which covers both another
        // headword and text without any headword.
        ASSERT_EQ(sense.has_value(), c.about);
        // Absence was the expected result here, and there is no sense to compare.
        if (!sense) continue;
        EXPECT_EQ(sense->type, c.type);
        EXPECT_EQ(sense->meaning, c.meaning);
        EXPECT_EQ(sense->obsolete, c.obsolete);
        EXPECT_EQ(sense->offensive, c.offensive);
    }
}

// WordNet and GCIDE together, as kuzo-backend loads them from Debian's packages.
const Dictionary& bothSources() {
    // Built on the first call and then kept, so the files are loaded once. Loading throws when a
    // directory is missing, which is why the test checks for GCIDE's index before its first call.
    static const std::unique_ptr<Dictionary> dictionary = [] {
        auto d = std::make_unique<Dictionary>(Dictionary::load("/usr/share/wordnet"));
        // GCIDE is attached to a dictionary already loaded from WordNet; find then answers from
        // the two together.
        d->setSecondSource(std::make_shared<const Gcide>(Gcide::load("/usr/share/dictd")));
        return d;
    }();
    return *dictionary;
}

// Checks how the sources share the work: GCIDE fills in words that WordNet lacks, while words that
// WordNet knows keep their type.
TEST(Gcide, AnswersTheWordsWordNetLacksAndLeavesItsWordsAlone) {
    struct Case {
        const char* word;
        // Found and offensive are separate answers: an offensive word has an entry, and its flag
        // is what marks it for refusal.
        bool found;
        const char* type;
        bool offensive;
    };
    // "HIS" guards the order of the lookup: stripping the S would reach the noun "hi", so the
    // pronoun has to win over that base form. "YCLEPT" is the opposite of a gap to fill: its
    // entries are all obsolete, so the result must stay empty.
    const Case cases[] = {
        // Function words: GCIDE alone knows them.
        {"THE", true, "article", false},
        {"AND", true, "conjunction", false},
        {"YOU", true, "pronoun", false},
        {"HER", true, "pronoun", false},
        {"SHE", true, "pronoun", false},
        {"HIS", true, "pronoun", false},  // not the plural of "hi"
        // WordNet's words answer as before.
        {"CAT", true, "noun", false},
        {"CATS", true, "noun", false},
        {"GEESE", true, "noun", false},
        {"QUICKLY", true, "adverb", false},
        // Offensive words stay refused; names and non-words are not words.
        {"FUCK", true, "noun", true},
        {"SHIT", true, "noun", true},
        {"PARIS", false, "", false},
        {"XQZ", false, "", false},
        // Only obsolete entries: not a word.
        {"YCLEPT", false, "", false},
    };
    // Has to come before bothSources(), whose load would throw on a machine without the package;
    // the test is then skipped instead of failed.
    if (!std::filesystem::exists("/usr/share/dictd/gcide.index"))
        GTEST_SKIP() << "dict-gcide is not installed (scripts/install-deps installs it)";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        const auto entry = bothSources().find(c.word);
        ASSERT_EQ(entry.has_value(), c.found);
        if (!entry) continue;
        EXPECT_EQ(entry->type, c.type);
        EXPECT_EQ(entry->offensive, c.offensive);
        EXPECT_FALSE(entry->meaning.empty());
    }
}

// The failure comes from load itself, so a wrong path shows at start and not as words that are
// never found.
TEST(Gcide, AMissingDirectoryIsAnError) {
    EXPECT_THROW(Gcide::load("/nonexistent/dictd"), std::runtime_error);
}

}  // namespace
}  // namespace backend

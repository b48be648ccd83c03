// The find-word dictionary, built from WordNet's data files: word type and meaning from
// the first sense, inflected forms through WordNet's detachment rules and exception lists,
// offensive words from usage labels and gloss wording. Immutable once loaded, so lookups
// from many threads need no lock.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace backend {

class Gcide;

struct WordEntry {
    std::string base;     // the WordNet lemma the word was resolved to
    std::string type;     // "noun", "verb", "adjective" or "adverb"
    std::string meaning;  // the first sense's definition, without example sentences
    bool offensive = false;
};

class Dictionary {
  public:
    // Reads index.*, data.* and *.exc of a WordNet directory; throws std::runtime_error
    // when a file is missing or unreadable.
    static Dictionary load(const std::string& directory);

    // Case-insensitive; nullopt for a text that is not a word. A word holding the
    // unlettered special card's code ("special", lowercase, as card codes are capitals)
    // is never a word.
    std::optional<WordEntry> find(std::string_view word) const;

    size_t lemmaCount() const;

    // A second source that answers the words WordNet lacks (WordNet answers first).
    void setSecondSource(std::shared_ptr<const Gcide> second) { second_ = std::move(second); }

  private:
    struct Lemma {
        std::string meaning;
        bool offensive = false;
    };
    enum Pos { noun, verb, adjective, adverb, posCount };
    using LemmaTable = std::unordered_map<std::string, Lemma>;
    using ExceptionTable = std::unordered_multimap<std::string, std::string>;

    std::optional<WordEntry> entry(Pos pos, const std::string& lemma) const;
    std::optional<WordEntry> findException(Pos pos, const std::string& word) const;
    std::optional<WordEntry> findByRules(Pos pos, const std::string& word) const;

    std::array<LemmaTable, posCount> lemmas_;
    std::array<ExceptionTable, posCount> exceptions_;
    std::unordered_set<std::string> names_;  // lemmas WordNet only writes with a capital
    std::shared_ptr<const Gcide> second_;
};

// Whether a definition calls its sense offensive ("vulgar", "obscene", "derogatory"...).
bool hasOffensiveWording(std::string_view definition);

// Whether a query text may be looked up at all: ASCII letters only, 1 to 32 of them,
// and not holding the unlettered special card.
bool isLookupCandidate(std::string_view word);

}  // namespace backend

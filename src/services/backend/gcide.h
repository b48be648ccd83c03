// The dictionary's second source: GCIDE, the comprehensive English dictionary in dictd's
// format (gcide.index: headword, offset and length in dictd's base64; gcide.dict.dz: the
// entries, gzip-compressed). It answers the words WordNet lacks, above all the function
// words (the, and, you, she), with the part of speech and the first meaning of the entry.
// Its markup is the 1913 dictionary's: "Word \Word\ (pron.), pos. [etymology]
// definition. [Obs.] [1913 Webster]". Immutable once loaded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "services/backend/dictionary.h"

namespace backend {

// What one entry says about a word.
struct GcideSense {
    std::string type;     // "noun", "pronoun", "conjunction", "article", ...
    std::string meaning;  // the first definition, without markup
    bool obsolete = false;
    bool offensive = false;
};

// A number in dictd's base64 (A-Z a-z 0-9 + /, most significant first); nullopt for an
// empty text, another character, or a value past 48 bits.
std::optional<uint64_t> decodeDictdNumber(std::string_view text);

// Reads one entry for the lowercase `word`: nullopt when the entry is about another word
// (neither one of its headwords nor a form its first bracket lists, as "her" in "She").
std::optional<GcideSense> readGcideEntry(std::string_view entry, std::string_view word);

class Gcide {
  public:
    // Reads gcide.index and gcide.dict.dz of `directory`; throws std::runtime_error when a
    // file is missing or unreadable. Keeps the words of one to nine letters that have an
    // entry not marked obsolete.
    static Gcide load(const std::string& directory);

    // The lowercase word's entry; nullopt when GCIDE has none.
    std::optional<WordEntry> find(const std::string& word) const;
    size_t wordCount() const { return words_.size(); }

  private:
    std::unordered_map<std::string, WordEntry> words_;
};

}  // namespace backend

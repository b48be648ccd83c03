#include "services/backend/dictionary.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <unordered_set>
#include <vector>

#include "services/backend/gcide.h"

namespace backend {
namespace {

constexpr size_t kMaxWordLength = 32;

// Synsets that WordNet's usage-domain pointers (";u") name for obscene, disparaging
// and ethnic-slur senses.
constexpr std::array<unsigned long, 3> kOffensiveDomains = {7124340, 6717170, 6718862};
constexpr std::array<std::string_view, 5> kOffensiveWording = {"offensive", "vulgar", "obscene",
                                                               "derogatory", "disparaging"};

const char* const kPosNames[] = {"noun", "verb", "adjective", "adverb"};
const char* const kFileSuffix[] = {"noun", "verb", "adj", "adv"};

struct Rule {
    std::string_view suffix;
    std::string_view ending;
};
// WordNet's detachment rules, per part of speech.
const std::vector<Rule> kRules[] = {
    {{"s", ""},
     {"ses", "s"},
     {"xes", "x"},
     {"zes", "z"},
     {"ches", "ch"},
     {"shes", "sh"},
     {"men", "man"},
     {"ies", "y"}},
    {{"s", ""},
     {"ies", "y"},
     {"es", "e"},
     {"es", ""},
     {"ed", "e"},
     {"ed", ""},
     {"ing", "e"},
     {"ing", ""}},
    {{"er", ""}, {"est", ""}, {"er", "e"}, {"est", "e"}},
    {},
};

std::vector<std::string> splitWords(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string word;
    while (in >> word) words.push_back(word);
    return words;
}

bool isLetters(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
}

std::string lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::ifstream openFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read WordNet file " + path);
    return in;
}

// The definition part of a gloss: up to the first example sentence, without the
// trailing separators; double quotes become single ones so that no escape shows.
std::string definitionOf(std::string_view gloss) {
    size_t examples = gloss.find("; \"");
    if (examples != std::string_view::npos) gloss = gloss.substr(0, examples);
    if (!gloss.empty() && gloss.front() == '"') gloss = {};
    while (!gloss.empty() && (gloss.back() == ' ' || gloss.back() == ';')) gloss.remove_suffix(1);
    std::string out(gloss);
    std::replace(out.begin(), out.end(), '"', '\'');
    return out;
}

struct Synset {
    std::string definition;
    bool offensive = false;
};

// A count or synset offset of a WordNet line (at most 8 digits in WordNet's files; 10 here
// keeps any sum of them far from overflowing); nullopt for a field that is not one, which
// only a damaged file holds.
std::optional<size_t> numberField(const std::string& text, int base = 10) {
    if (text.empty() || text.size() > 10) return std::nullopt;
    size_t value = 0;
    for (char c : text) {
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : base;
        if (digit >= base) return std::nullopt;
        value = value * static_cast<size_t>(base) + static_cast<size_t>(digit);
    }
    return value;
}

// One data line: offset lex_filenum ss_type w_cnt [word lex_id]... p_cnt [ptr]... | gloss
void readSynset(const std::string& line, std::unordered_map<unsigned long, Synset>& synsets,
                std::unordered_set<std::string>& lowercaseForms) {
    size_t bar = line.find(" | ");
    std::string head = line.substr(0, bar);
    std::string_view gloss =
        bar == std::string::npos ? std::string_view{} : std::string_view(line).substr(bar + 3);
    std::vector<std::string> fields = splitWords(head);
    if (fields.size() < 4) return;
    const auto offset = numberField(fields[0]);
    const auto wordCount = numberField(fields[3], 16);
    if (!offset || !wordCount) return;
    size_t at = 4;
    for (size_t i = 0; i < *wordCount && at + 1 < fields.size(); ++i, at += 2) {
        const std::string& form = fields[at];
        if (form == lowercase(form)) lowercaseForms.insert(form);
    }
    Synset synset;
    if (at < fields.size()) {
        const size_t pointerCount = numberField(fields[at]).value_or(0);
        ++at;
        for (size_t i = 0; i < pointerCount && at + 3 < fields.size(); ++i, at += 4) {
            if (fields[at] != ";u" || fields[at + 2] != "n") continue;
            const auto target = numberField(fields[at + 1]);
            if (target && std::find(kOffensiveDomains.begin(), kOffensiveDomains.end(), *target) !=
                              kOffensiveDomains.end())
                synset.offensive = true;
        }
    }
    if (hasOffensiveWording(gloss)) synset.offensive = true;
    synset.definition = definitionOf(gloss);
    synsets[*offset] = std::move(synset);
}

}  // namespace

bool hasOffensiveWording(std::string_view gloss) {
    std::string lower = lowercase(gloss);
    return std::any_of(
        kOffensiveWording.begin(), kOffensiveWording.end(),
        [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

bool isLookupCandidate(std::string_view word) {
    if (word.size() > kMaxWordLength || !isLetters(word)) return false;
    return word.find("special") == std::string_view::npos;
}

Dictionary Dictionary::load(const std::string& directory) {
    Dictionary dictionary;
    for (int pos = 0; pos < posCount; ++pos) {
        std::string suffix = kFileSuffix[pos];
        std::unordered_map<unsigned long, Synset> synsets;
        std::unordered_set<std::string> lowercaseForms;
        std::ifstream data = openFile(directory + "/data." + suffix);
        for (std::string line; std::getline(data, line);)
            if (!line.empty() && line[0] != ' ') readSynset(line, synsets, lowercaseForms);

        // index line: lemma pos synset_cnt p_cnt [ptr]... sense_cnt tagsense_cnt [offset]...
        std::ifstream index = openFile(directory + "/index." + suffix);
        for (std::string line; std::getline(index, line);) {
            if (line.empty() || line[0] == ' ') continue;
            std::vector<std::string> fields = splitWords(line);
            if (fields.size() < 6 || !isLetters(fields[0]) || fields[0].size() > kMaxWordLength)
                continue;
            // Names (only ever written with a capital in WordNet) are not words of the game,
            // whatever a second source says of them ("Paris").
            if (!lowercaseForms.count(fields[0])) {
                dictionary.names_.insert(fields[0]);
                continue;
            }
            const auto synsetCount = numberField(fields[2]);
            const auto pointerCount = numberField(fields[3]);
            if (!synsetCount || !pointerCount) continue;
            const size_t first = 4 + *pointerCount + 2;
            if (*synsetCount == 0 || first + *synsetCount > fields.size()) continue;
            Lemma lemma;
            bool allOffensive = true, anyRead = false;
            for (size_t i = 0; i < *synsetCount; ++i) {
                const auto offset = numberField(fields[first + i]);
                auto found = offset ? synsets.find(*offset) : synsets.end();
                if (found == synsets.end()) continue;
                anyRead = true;
                if (i == 0) {
                    lemma.meaning = found->second.definition;
                    lemma.offensive = found->second.offensive;
                }
                allOffensive = allOffensive && found->second.offensive;
            }
            // A word is refused when its most common sense is offensive, or all of them
            // are; a common word with a rare slang sense ("tool") stays a word.
            lemma.offensive = lemma.offensive || (anyRead && allOffensive);
            dictionary.lemmas_[static_cast<size_t>(pos)].emplace(fields[0], std::move(lemma));
        }

        std::ifstream exceptions = openFile(directory + "/" + suffix + ".exc");
        for (std::string line; std::getline(exceptions, line);) {
            std::vector<std::string> fields = splitWords(line);
            for (size_t i = 1; i < fields.size(); ++i)
                dictionary.exceptions_[static_cast<size_t>(pos)].emplace(fields[0], fields[i]);
        }
    }
    return dictionary;
}

size_t Dictionary::lemmaCount() const {
    size_t count = 0;
    for (const LemmaTable& table : lemmas_) count += table.size();
    return count;
}

std::optional<WordEntry> Dictionary::entry(Pos pos, const std::string& lemma) const {
    const LemmaTable& table = lemmas_[static_cast<size_t>(pos)];
    auto found = table.find(lemma);
    if (found == table.end()) return std::nullopt;
    return WordEntry{lemma, kPosNames[pos], found->second.meaning, found->second.offensive};
}

std::optional<WordEntry> Dictionary::findException(Pos pos, const std::string& word) const {
    auto [begin, end] = exceptions_[static_cast<size_t>(pos)].equal_range(word);
    for (auto it = begin; it != end; ++it)
        if (auto found = entry(pos, it->second)) return found;
    return std::nullopt;
}

std::optional<WordEntry> Dictionary::findByRules(Pos pos, const std::string& word) const {
    // A noun in "ss" is its own base form ("glass"), never a plural.
    if (pos == noun && word.size() >= 2 && word.compare(word.size() - 2, 2, "ss") == 0)
        return std::nullopt;
    for (const Rule& rule : kRules[pos]) {
        if (word.size() <= rule.suffix.size() ||
            word.compare(word.size() - rule.suffix.size(), rule.suffix.size(), rule.suffix) != 0)
            continue;
        std::string base = word.substr(0, word.size() - rule.suffix.size());
        base += rule.ending;
        if (auto found = entry(pos, base)) return found;
    }
    return std::nullopt;
}

std::optional<WordEntry> Dictionary::find(std::string_view query) const {
    if (!isLookupCandidate(query)) return std::nullopt;
    std::string word = lowercase(query);
    // A base form first, in any part of speech; then the listed irregular forms; then a
    // headword of the second source; then the regular endings, which over-reach ("his"
    // would be a plural of "hi") where the second source knows the word itself.
    for (int pos = 0; pos < posCount; ++pos)
        if (auto found = entry(static_cast<Pos>(pos), word)) return found;
    for (int pos = 0; pos < posCount; ++pos)
        if (auto found = findException(static_cast<Pos>(pos), word)) return found;
    if (second_ && !names_.count(word))
        if (auto found = second_->find(word)) return found;
    for (int pos = 0; pos < posCount; ++pos)
        if (auto found = findByRules(static_cast<Pos>(pos), word)) return found;
    return std::nullopt;
}

}  // namespace backend

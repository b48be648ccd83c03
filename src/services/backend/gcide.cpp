/*
 * Builds an in-memory word table from a dictd dictionary: load decompresses the whole text, walks
 * the index line by line, decodes each entry's offset and length, and hands that slice to
 * readGcideEntry. The parser consumes one string_view from the front, so its steps must follow the
 * order of the entry: headwords, pronunciation, part of speech, brackets, definition. The views
 * point into the decompressed text, while what is kept is copied into strings, so the text can go
 * when load returns. Index lines and entries that cannot be used are skipped, whereas a file that
 * cannot be read throws.
 */
#include "services/backend/gcide.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace backend {
namespace {

constexpr size_t kLongestWord = 9;  // the longest word a hand can spell
constexpr size_t kLongestMeaning = 240;

// Changes ASCII letters only, whatever the locale; other bytes pass through.
std::string lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool isLetters(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
}

void skipSpaces(std::string_view& s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\t'))
        s.remove_prefix(1);
}

// The text of a bracketed group at the front of `s` ("[" or "("), nesting included, and
// `s` past it; nullopt when it does not close.
std::optional<std::string_view> takeGroup(std::string_view& s, char open, char close) {
    if (s.empty() || s.front() != open) return std::nullopt;
    // The depth counts open brackets: in "[a [b] c]" it goes 1, 2, 1, 0, so the group ends at the
    // last bracket and yields "a [b] c".
    int depth = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == open) ++depth;
        if (s[i] == close && --depth == 0) {
            std::string_view inside = s.substr(1, i - 1);
            s.remove_prefix(i + 1);
            return inside;
        }
    }
    // `s` moves only on success, so a caller can try a group that may be absent or unclosed and go
    // on from the same place.
    return std::nullopt;
}

// "The \The\, Here \Here\" at the front: the headwords, lowercase, with `s` past them.
std::vector<std::string> takeHeadwords(std::string_view& s) {
    std::vector<std::string> heads;
    while (true) {
        const size_t mark = s.find(" \\");
        // A marker past the first line break belongs to the body of the entry, not to its
        // headwords.
        const size_t line = s.find('\n');
        if (mark == std::string_view::npos || (line != std::string_view::npos && line < mark))
            break;
        heads.push_back(lowercase(s.substr(0, mark)));
        // In "The \The\" the mark is at 3, and the search from 5 finds the closing backslash at 8.
        const size_t close = s.find('\\', mark + 2);
        if (close == std::string_view::npos) break;
        s.remove_prefix(close + 1);
        // Another headword follows as ", Word \Word\".
        std::string_view rest = s;
        if (rest.substr(0, 2) != ", ") break;
        rest.remove_prefix(2);
        const size_t nextMark = rest.find(" \\");
        // A comma may also lead to the part of speech, as in ", conj. [": punctuation before the
        // next marker shows that. `s` then still starts at the comma, which readGcideEntry
        // removes.
        const size_t stop = rest.find_first_of(",.([\n");
        if (nextMark == std::string_view::npos || stop < nextMark) break;
        s = rest;
    }
    return heads;
}

// The part of speech as the find-word answer names it.
std::string typeOf(std::string_view pos) {
    struct Name {
        std::string_view abbreviation, type;
    };
    static constexpr std::array<Name, 13> names = {{{"n.", "noun"},
                                                    {"v.", "verb"},
                                                    {"imp.", "verb"},
                                                    {"p. p.", "verb"},
                                                    {"p. pr.", "verb"},
                                                    {"a.", "adjective"},
                                                    {"adj.", "adjective"},
                                                    {"p. a.", "adjective"},
                                                    {"adv.", "adverb"},
                                                    {"pron.", "pronoun"},
                                                    {"prep.", "preposition"},
                                                    {"conj.", "conjunction"},
                                                    {"interj.", "interjection"}}};
    // These two are searched for anywhere in the text, since other words may stand before them.
    // The table matches only the start, so "v. t." gives "verb"; an empty or unlisted text falls
    // through to "word".
    if (pos.find("article") != std::string_view::npos) return "article";
    if (pos.find("pron.") != std::string_view::npos) return "pronoun";  // "poss. pron."
    for (const Name& n : names)
        if (pos.substr(0, n.abbreviation.size()) == n.abbreviation) return std::string(n.type);
    return "word";
}

// Whether the first bracket lists `word` as one of the headword's forms ("poss. {Her}"),
// as opposed to an etymology's cross-reference ("Cf. {An}").
bool listsForm(std::string_view bracket, std::string_view word) {
    static constexpr std::array<std::string_view, 7> grammar = {"nom.", "poss.", "obj.", "dat.",
                                                                "imp.", "pl.",   "p. p."};
    // Without a grammatical mark somewhere in the bracket, its braces are taken as
    // cross-references and not searched.
    const bool forms = std::any_of(grammar.begin(), grammar.end(), [&](std::string_view g) {
        return bracket.find(g) != std::string_view::npos;
    });
    if (!forms) return false;
    for (size_t at = bracket.find('{'); at != std::string_view::npos;
         at = bracket.find('{', at + 1)) {
        const size_t end = bracket.find('}', at);
        if (end == std::string_view::npos) break;
        // Only the text in braces is lowercased here, so `word` has to come in lowercase.
        if (lowercase(bracket.substr(at + 1, end - at - 1)) == word) return true;
    }
    return false;
}

// The definition without markup: braces, sense numbers and subject labels gone, spaces
// collapsed, double quotes made single (no escape shows in the answer), cut at a length
// a popup shows.
std::string plainMeaning(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '{' || c == '}') continue;
        // Line breaks become spaces before the collapse below, so a wrapped line joins with one
        // space. Leading spaces are dropped, which lets the later tests look at the first
        // character.
        if (c == '\n' || c == '\t') c = ' ';
        if (c == '"') c = '\'';
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out.push_back(c);
    }
    // "1. (Zool.) Any animal" -> "Any animal"
    std::string_view s = out;
    // In the example above the sense number takes three characters; the parenthesis then closes at
    // 6, and eight more go.
    if (s.size() > 3 && s[0] >= '1' && s[0] <= '9' && s.substr(1, 2) == ". ") s.remove_prefix(3);
    if (!s.empty() && s.front() == '(') {
        const size_t close = s.find(") ");
        // A parenthesis that closes at 24 or later is taken as part of the definition and stays.
        if (close != std::string_view::npos && close < 24) s.remove_prefix(close + 2);
    }
    const size_t citation = s.find(" --");
    if (citation != std::string_view::npos) s = s.substr(0, citation);
    // Copied out of the local buffer that `s` views. The cut counts bytes and may end on a space
    // or comma, so the trimming comes after it.
    std::string meaning(s.substr(0, kLongestMeaning));
    while (!meaning.empty() &&
           (meaning.back() == ' ' || meaning.back() == ';' || meaning.back() == ','))
        meaning.pop_back();
    return meaning;
}

// Inflates the whole file into memory, since load addresses entries by their offset in the
// uncompressed text.
std::string readGzip(const std::string& path) {
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file) throw std::runtime_error("cannot read GCIDE file " + path);
    std::string text;
    std::array<char, 1 << 16> buffer;
    int got = 0;
    while ((got = gzread(file, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0)
        text.append(buffer.data(), static_cast<size_t>(got));
    // gzread answers 0 at the end and a negative number on an error; the outcome is kept so that
    // the file is closed before the throw.
    const bool failed = got < 0;
    gzclose(file);
    if (failed) throw std::runtime_error("GCIDE file " + path + " is damaged");
    return text;
}

}  // namespace

std::optional<uint64_t> decodeDictdNumber(std::string_view text) {
    // Eight digits of six bits make 48 bits, so the value cannot overflow.
    if (text.empty() || text.size() > 8) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        int digit = -1;
        if (c >= 'A' && c <= 'Z') digit = c - 'A';
        if (c >= 'a' && c <= 'z') digit = c - 'a' + 26;
        if (c >= '0' && c <= '9') digit = c - '0' + 52;
        if (c == '+') digit = 62;
        if (c == '/') digit = 63;
        if (digit < 0) return std::nullopt;
        // "BA" gives 1 * 64 + 0 = 64.
        value = value * 64 + static_cast<uint64_t>(digit);
    }
    return value;
}

std::optional<GcideSense> readGcideEntry(std::string_view entry, std::string_view word) {
    std::string_view s = entry;
    const std::vector<std::string> heads = takeHeadwords(s);
    if (heads.empty()) return std::nullopt;
    skipSpaces(s);
    takeGroup(s, '(', ')');  // the pronunciation
    if (!s.empty() && s.front() == ',') s.remove_prefix(1);
    skipSpaces(s);
    // The part of speech runs to the etymology's bracket or the end of its line.
    const size_t posEnd = s.find_first_of("[\n");
    // With neither character found, `pos` is all that is left and `s` becomes empty, so the later
    // steps work on empty text.
    std::string_view pos = s.substr(0, posEnd);
    s.remove_prefix(pos.size());
    skipSpaces(s);
    // The first bracket lists the headword's forms or its etymology; more may follow, one
    // of them perhaps the mark of an obsolete word.
    std::vector<std::string_view> brackets;
    for (auto b = takeGroup(s, '[', ']'); b; b = takeGroup(s, '[', ']')) {
        brackets.push_back(*b);
        skipSpaces(s);
    }
    const bool isHead = std::find(heads.begin(), heads.end(), word) != heads.end();
    if (!isHead && !(!brackets.empty() && listsForm(brackets.front(), word))) return std::nullopt;
    // The definition: up to the source line that closes the sense.
    const size_t end = std::min(s.find("[1913 Webster]"), s.find("\n\n"));
    std::string_view definition = s.substr(0, end);
    GcideSense sense;
    sense.type = typeOf(pos);
    // The mark may follow the definition or stand before it, where the loop above has already
    // taken it out of `s` without its brackets.
    sense.obsolete = definition.find("[Obs.]") != std::string_view::npos ||
                     std::find(brackets.begin(), brackets.end(), "Obs.") != brackets.end();
    // Judged on the whole definition, so wording after the bracket where the meaning is cut counts
    // too.
    sense.offensive = hasOffensiveWording(definition);
    const size_t label = definition.find(" [");
    sense.meaning = plainMeaning(definition.substr(0, label));
    return sense;
}

Gcide Gcide::load(const std::string& directory) {
    std::ifstream index(directory + "/gcide.index");
    if (!index) throw std::runtime_error("cannot read GCIDE file " + directory + "/gcide.index");
    const std::string text = readGzip(directory + "/gcide.dict.dz");
    struct Found {
        bool counted = false;
        bool allOffensive = true;
    };
    std::unordered_map<std::string, Found> seen;
    Gcide gcide;
    for (std::string line; std::getline(index, line);) {
        // Without any tab, tab1 + 1 wraps to 0 and the second search fails as well, so testing
        // tab2 covers both.
        const size_t tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1);
        if (tab2 == std::string::npos) continue;
        const std::string_view head = std::string_view(line).substr(0, tab1);
        if (head.size() > kLongestWord || !isLetters(head)) continue;
        const auto offset =
            decodeDictdNumber(std::string_view(line).substr(tab1 + 1, tab2 - tab1 - 1));
        const auto length = decodeDictdNumber(std::string_view(line).substr(tab2 + 1));
        // The offset is compared first: past the end, text.size() - *offset would wrap to a huge
        // number and let the length through.
        if (!offset || !length || *offset > text.size() || *length > text.size() - *offset)
            continue;
        // Index lines that differ only in case share one key.
        const std::string word = lowercase(head);
        const auto sense = readGcideEntry(std::string_view(text).substr(*offset, *length), word);
        // Skipped before `seen` is touched, so a later usable entry can still be the word's first.
        if (!sense || sense->obsolete) continue;
        Found& found = seen[word];
        found.allOffensive = found.allOffensive && sense->offensive;
        // Entries count in index order: the first usable one sets type and meaning, and later ones
        // leave both as they are.
        if (!found.counted) {
            found.counted = true;
            gcide.words_[word] = WordEntry{word, sense->type, sense->meaning, sense->offensive};
        } else if (found.allOffensive) {
            gcide.words_[word].offensive = true;
        }
    }
    return gcide;
}

std::optional<WordEntry> Gcide::find(const std::string& word) const {
    // An exact match on the lowercase key, answered as a copy.
    auto found = words_.find(word);
    if (found == words_.end()) return std::nullopt;
    return found->second;
}

}  // namespace backend

/*
 * Turns a WordNet directory into one list of capital-letter words. For each part of speech the
 * data file is read first, to learn which forms occur in lower case, and the index file is then
 * filtered by that set. Each lemma that passes also goes through regularForms, whose rules look
 * only at its ending. One set of spellings already seen spans all parts of speech, so a word is
 * listed once.
 */
#include "opponent/word_list.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unordered_set>

#include "opponent/anagram_index.h"

namespace card::kuzo::quelmar::opponent {
namespace {

// The size test comes first because the subtraction would wrap around for a string shorter than
// the tail.
bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool isVowel(char c) {
    return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u';
}

// Only single words of letters, short enough to be dealt: "ice_cream" and "a-one" are not.
bool plainLemma(const std::string& lemma) {
    // Two letters are enough here although the list itself asks for shortestWord, because a short
    // lemma can have longer forms: "ox" gives "oxes".
    if (lemma.size() < 2 || lemma.size() > static_cast<size_t>(longestWord)) return false;
    return std::all_of(lemma.begin(), lemma.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// The word forms a data file writes in lower case. Names and abbreviations ("GHQ", "Jew")
// are only ever written with capitals, and the dictionary service does not count them.
// A data line: offset lex_filenum ss_type w_cnt (hex) [word lex_id]... | gloss
std::unordered_set<std::string> lowercaseFormsOf(const std::string& path) {
    // A file that cannot be opened ends the loop at once and gives an empty set, which then lets
    // no lemma of that part of speech through.
    std::unordered_set<std::string> forms;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == ' ') continue;  // the licence at the top
        // Cutting at the bar keeps the words of the gloss out of the fields; without a bar, find
        // gives npos and the whole line is kept.
        std::istringstream fields(line.substr(0, line.find(" | ")));
        std::string offset, file, type, count;
        if (!(fields >> offset >> file >> type >> count)) continue;
        // Base 16 matters from ten words on: "0a" means 10, where a decimal reading would stop at
        // 0.
        const unsigned long words = std::strtoul(count.c_str(), nullptr, 16);
        std::string form, lexId;
        // The count ends the loop before the pointer fields that follow the words, which would
        // otherwise be read as more pairs.
        for (unsigned long i = 0; i < words && fields >> form >> lexId; ++i)
            if (plainLemma(form)) forms.insert(form);
    }
    return forms;
}

// The index writes its lemmas in lower case whatever their usual spelling, so only the set from
// the data file can tell a name from a common word.
std::vector<std::string> lemmasOf(const std::string& path,
                                  const std::unordered_set<std::string>& writtenLowercase) {
    std::vector<std::string> lemmas;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == ' ') continue;
        // The lemma is the first field; a line without a space is taken whole.
        const std::string lemma = line.substr(0, line.find(' '));
        if (plainLemma(lemma) && writtenLowercase.count(lemma)) lemmas.push_back(lemma);
    }
    return lemmas;
}

std::string upper(std::string s) {
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// Expects lower case, as the endings are compared letter by letter. A part of speech without a
// branch here, such as "adv", gives an empty list.
std::vector<std::string> regularForms(const std::string& lemma, const std::string& pos) {
    std::vector<std::string> forms;
    const bool sibilant = endsWith(lemma, "s") || endsWith(lemma, "x") || endsWith(lemma, "z") ||
                          endsWith(lemma, "ch") || endsWith(lemma, "sh");
    // "city" becomes "cities" while "boy" becomes "boys". The length test keeps the index of the
    // letter before the y from wrapping for a lone "y".
    const bool consonantY =
        endsWith(lemma, "y") && lemma.size() > 1 && !isVowel(lemma[lemma.size() - 2]);
    if (pos == "noun" || pos == "verb") {
        if (consonantY)
            forms.push_back(lemma.substr(0, lemma.size() - 1) + "ies");
        else
            forms.push_back(lemma + (sibilant ? "es" : "s"));
    }
    if (pos == "verb") {
        // A final e is kept before the d and dropped before "ing": "bake" gives "baked" and
        // "baking".
        if (endsWith(lemma, "e")) {
            forms.push_back(lemma + "d");
            forms.push_back(lemma.substr(0, lemma.size() - 1) + "ing");
        } else {
            forms.push_back(lemma + "ed");
            forms.push_back(lemma + "ing");
        }
    }
    if (pos == "adj") {
        // Dropping the e avoids doubling it: "large" gives the stem "larg", then "larger" and
        // "largest".
        const std::string stem = endsWith(lemma, "e") ? lemma.substr(0, lemma.size() - 1) : lemma;
        forms.push_back(stem + "er");
        forms.push_back(stem + "est");
    }
    return forms;
}

std::vector<std::string> wordNetWords(const std::string& directory) {
    static const char* const partsOfSpeech[] = {"noun", "verb", "adj", "adv"};
    std::vector<std::string> lemmas, forms;
    std::unordered_set<std::string> seen;
    for (const std::string pos : partsOfSpeech)
        for (const std::string& lemma :
             lemmasOf(directory + "/index." + pos, lowercaseFormsOf(directory + "/data." + pos))) {
            // The length is tested before the insert, so a lemma that is too short is not marked
            // as seen.
            if (lemma.size() >= static_cast<size_t>(shortestWord) && seen.insert(lemma).second)
                lemmas.push_back(upper(lemma));
            // Runs even for a lemma seen before, since another part of speech adds other forms:
            // "light" gives "lights" as a noun, then "lighted" and "lighting" as a verb.
            for (std::string& form : regularForms(lemma, pos))
                if (form.size() <= static_cast<size_t>(longestWord) && seen.insert(form).second)
                    forms.push_back(upper(form));
        }
    lemmas.insert(lemmas.end(), forms.begin(), forms.end());
    return lemmas;
}

// These words skip upper() and the length checks, so additions must be in capitals and of a length
// that can be dealt. Order counts among words of the same letters: TEA stands before EAT and ATE,
// so it is the one the index answers.
const std::vector<std::string>& builtInWords() {
    static const std::vector<std::string> words = {
        "CAT",    "DOG",    "SUN",    "RED",    "TEA",   "EAT",    "ATE",    "ART",   "RAT",
        "TAR",    "ONE",    "TEN",    "NET",    "PEN",   "HEN",    "MEN",    "DEN",   "END",
        "AND",    "ANT",    "TAN",    "RAN",    "CAN",   "FAN",    "MAN",    "PAN",   "BAN",
        "SEA",    "SET",    "SIT",    "TIN",    "PIN",   "WIN",    "BIN",    "LIE",   "TIE",
        "DIE",    "TOE",    "HOE",    "ROE",    "ORE",   "OAR",    "EAR",    "ERA",   "ARE",
        "AGE",    "ACE",    "ICE",    "LOG",    "FOG",   "HOG",    "COG",    "BOG",   "NOD",
        "ROD",    "GOD",    "SOD",    "BED",    "FED",   "LED",    "WED",    "BAD",   "DAD",
        "MAD",    "SAD",    "PAD",    "LAD",    "HAD",   "AID",    "LID",    "RID",   "HID",
        "BID",    "KID",    "DIG",    "FIG",    "BIG",   "PIG",    "WIG",    "RIG",   "OIL",
        "NIL",    "TIL",    "USE",    "SUE",    "DUE",   "RUE",    "RUN",    "GUN",   "BUN",
        "NUT",    "CUT",    "HUT",    "RUT",    "TUB",   "RUB",    "CUB",    "SUB",   "BUS",
        "TOP",    "POT",    "HOT",    "LOT",    "NOT",   "DOT",    "COT",    "ROT",   "GOT",
        "SON",    "TON",    "CON",    "EON",    "NOR",   "FOR",    "OUR",    "OUT",   "TOY",
        "BOY",    "JOY",    "KEY",    "YES",    "YET",   "WAY",    "DAY",    "SAY",   "PAY",
        "LAY",    "MAY",    "RAY",    "HAY",    "BAY",   "AIR",    "FIR",    "SIR",   "FUR",
        "ZOO",    "BOX",    "FOX",    "SIX",    "MIX",   "FIX",    "AXE",    "WAX",   "TAX",
        "JAM",    "JAR",    "JET",    "QUA",    "VAN",   "VET",    "ZEN",    "GEL",   "ELF",
        "RATE",   "TEAR",   "NEAR",   "EARN",   "LANE",  "LINE",   "MINE",   "NINE",  "TONE",
        "NOTE",   "STONE",  "SNORE",  "STORE",  "SHORE", "HEART",  "EARTH",  "TRAIN", "RAIN",
        "SAND",   "HAND",   "LAND",   "BAND",   "WIND",  "MIND",   "KIND",   "FIND",  "TIDE",
        "SIDE",   "RIDE",   "HIDE",   "WIDE",   "ROSE",  "NOSE",   "HOSE",   "POSE",  "LOSE",
        "DOSE",   "READ",   "DEAR",   "DARE",   "CARE",  "RACE",   "ACRE",   "CARD",  "CART",
        "STAR",   "RATS",   "ARTS",   "SEAT",   "EAST",  "EATS",   "TEAS",   "SALT",  "LAST",
        "SLAT",   "TREE",   "FREE",   "LIST",   "SLIT",  "SILT",   "TILE",   "LITE",  "TOIL",
        "COIL",   "SOIL",   "BOIL",   "FOIL",   "OILS",  "TRAINS", "STRAIN", "STAIN", "SAINT",
        "SATIN",  "LEARN",  "RENTAL", "ANTLER", "STERN", "TERNS",  "INERT",  "INTER", "NITRE",
        "ORIENT", "STONER", "TENORS", "TONERS", "DINER", "RINSE",  "RESIN",  "SIREN", "RISEN",
    };
    return words;
}

}  // namespace card::kuzo::quelmar::opponent

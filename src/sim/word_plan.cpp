/*
 * Plans a hand greedily: one word of the level's length first, then the longest words the leftover
 * cards can spell. A flag per hand position records which cards are spent; spell reads the flags
 * to find cards for a word, and take sets them once the word is accepted. The result therefore
 * never uses a card twice, but it is not a search for the best cover.
 */
#include "sim/word_plan.h"

#include <algorithm>
#include <optional>

namespace card::kuzo::quelmar::sim {
namespace {

// The positions that spell `word` from the unused cards, or none.
std::optional<std::vector<int>> spell(const std::string& word,
                                      const std::vector<std::string>& codes,
                                      const std::vector<bool>& used) {
    // Works on a copy, so a word that fails halfway leaves no card marked in the caller's flags.
    std::vector<bool> taken = used;
    std::vector<int> positions;
    for (char letter : word) {
        bool found = false;
        for (size_t i = 0; i < codes.size(); ++i) {
            // The whole code is compared with a one-letter string, so "special" never matches and
            // a lowercase word finds nothing. For "TEA" and the codes A, T, special, E the
            // positions come out as 1, 3, 0.
            if (taken[i] || codes[i] != std::string(1, letter)) continue;
            taken[i] = true;
            positions.push_back(static_cast<int>(i));
            found = true;
            break;
        }
        // Giving up here needs no second try with other cards: cards of the same letter are
        // interchangeable, so picking the first free one cannot spoil a word.
        if (!found) return std::nullopt;
    }
    return positions;
}

void take(WordPlan& plan, std::vector<bool>& used, const std::string& word,
          std::vector<int> positions) {
    for (int p : positions) used[static_cast<size_t>(p)] = true;
    // The size is read before the next line moves the positions away.
    plan.covered += static_cast<int>(positions.size());
    plan.groups.push_back({std::move(positions), word});
}

}  // namespace

// The order of the list matters, not just its content: the life is the first fitting word in it,
// and words of equal length are later tried in this order.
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

WordPlan planWords(const std::vector<std::string>& codes, int level,
                   const std::vector<std::string>& words) {
    WordPlan plan;
    std::vector<bool> used(codes.size(), false);
    // The life is taken before the longest-first pass, which could use up its letters. With level
    // 3 and the hand C A T S E A R, CAT takes positions 0 to 2 and SEA then takes 3 to 5, so
    // covered is 6. By length alone RATE would come first and take the single T.
    for (const std::string& word : words) {
        if (static_cast<int>(word.size()) != level) continue;
        if (auto positions = spell(word, codes, used)) {
            take(plan, used, word, std::move(*positions));
            plan.hasLife = true;
            break;
        }
    }
    std::vector<std::string> byLength = words;
    // A stable sort keeps the list order among words of one length, so the same input gives the
    // same plan.
    std::stable_sort(
        byLength.begin(), byLength.end(),
        [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& word : byLength)
        while (auto positions = spell(word, codes, used))
            take(plan, used, word, std::move(*positions));
    return plan;
}

}  // namespace card::kuzo::quelmar::sim

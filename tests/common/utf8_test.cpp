/*
 * Checks the validation, the control-character test and the repair of UTF-8 text. One table of
 * byte sequences serves two tests: it is tried for validity between runs of ASCII, and alone for
 * isCleanText. The repair has its own pairs of input and output, and each repaired text must also
 * pass the validation.
 */
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    const char* name;
    std::string bytes;
    // In kSequences this means well-formed UTF-8; in the table of controls below it means that
    // isCleanText accepts the text.
    bool valid;
};

// The well-formed ranges of Unicode's table of UTF-8 byte sequences, at both ends of
// each row, and the ill-formed sequences just outside them.
const Case kSequences[] = {
    {"empty", "", true},
    {"U+0000", std::string(1, '\0'), true},
    {"U+007F", "\x7F", true},
    {"U+0080 (C2 80)", "\xC2\x80", true},
    {"U+07FF (DF BF)", "\xDF\xBF", true},
    {"U+0800 (E0 A0 80)", "\xE0\xA0\x80", true},
    {"U+0FFF (E0 BF BF)", "\xE0\xBF\xBF", true},
    {"U+1000 (E1 80 80)", "\xE1\x80\x80", true},
    {"U+CFFF (EC BF BF)", "\xEC\xBF\xBF", true},
    {"U+D000 (ED 80 80)", "\xED\x80\x80", true},
    {"U+D7FF (ED 9F BF)", "\xED\x9F\xBF", true},
    {"U+E000 (EE 80 80)", "\xEE\x80\x80", true},
    {"U+FFFF (EF BF BF)", "\xEF\xBF\xBF", true},
    {"U+10000 (F0 90 80 80)", "\xF0\x90\x80\x80", true},
    {"U+3FFFF (F0 BF BF BF)", "\xF0\xBF\xBF\xBF", true},
    {"U+40000 (F1 80 80 80)", "\xF1\x80\x80\x80", true},
    {"U+FFFFF (F3 BF BF BF)", "\xF3\xBF\xBF\xBF", true},
    {"U+100000 (F4 80 80 80)", "\xF4\x80\x80\x80", true},
    {"U+10FFFF (F4 8F BF BF)", "\xF4\x8F\xBF\xBF", true},
    {"mixed text", "Zo\xC3\xAB \xE2\x82\xAC \xF0\x9F\x83\x8F", true},

    {"overlong NUL (C0 80)", "\xC0\x80", false},
    {"overlong U+007F (C1 BF)", "\xC1\xBF", false},
    {"overlong U+07FF (E0 9F BF)", "\xE0\x9F\xBF", false},
    {"overlong U+FFFF (F0 8F BF BF)", "\xF0\x8F\xBF\xBF", false},
    {"overlong NUL in four (F0 80 80 80)", "\xF0\x80\x80\x80", false},
    {"first surrogate (ED A0 80)", "\xED\xA0\x80", false},
    {"last surrogate (ED BF BF)", "\xED\xBF\xBF", false},
    {"surrogate pair in CESU form", "\xED\xA0\xBD\xED\xB8\x80", false},
    {"U+110000 (F4 90 80 80)", "\xF4\x90\x80\x80", false},
    {"lead F5 (F5 80 80 80)", "\xF5\x80\x80\x80", false},
    {"five-byte form", "\xF8\x88\x80\x80\x80", false},
    {"six-byte form", "\xFC\x84\x80\x80\x80\x80", false},
    {"byte FE", "\xFE", false},
    {"byte FF", "\xFF", false},
    {"lone continuation", "\x80", false},
    {"continuation after a whole character", "\xC3\xA9\xA9", false},
    {"truncated two", "\xC3", false},
    {"truncated three", "\xE2\x82", false},
    {"truncated four", "\xF0\x9F\x83", false},
    {"ASCII where a continuation belongs", "\xC3(", false},
    {"ASCII inside three", "\xE2(\xA1", false},
    {"ASCII inside four", "\xF0\x9F(\x80", false},
    {"two leads", "\xC3\xC3\xA9", false},
};

std::string letters(std::size_t count) {
    return std::string(count, 'a');
}

TEST(Utf8, TableOfSequencesAtEveryAlignment) {
    // ASCII around the sequence moves it across the eight-byte fast path.
    for (const Case& c : kSequences) {
        // Up to nine letters on each side move the sequence through every position of an
        // eight-byte group and into the next one. With no letters after it, a truncated sequence
        // meets the end of the text; with some, it meets a letter where a continuation byte
        // belongs.
        for (std::size_t before = 0; before <= 9; ++before) {
            for (std::size_t after = 0; after <= 9; ++after) {
                std::string text = letters(before) + c.bytes + letters(after);
                EXPECT_EQ(common::isValidUtf8(text), c.valid)
                    << c.name << " after " << before << " and before " << after;
            }
        }
    }
}

TEST(Utf8, CutViewIsTruncatedEvenWhenTheBytesAfterItWouldCompleteIt) {
    // The backing string has 11 bytes and the views end after 8, 9 or 10. The missing bytes still
    // lie in memory behind the view, so a check that read past its end would find a whole
    // character and wrongly accept it.
    std::string backing = letters(7) + "\xF0\x9F\x83\x8F";
    for (std::size_t kept = 1; kept <= 3; ++kept)
        EXPECT_FALSE(common::isValidUtf8(std::string_view(backing).substr(0, 7 + kept))) << kept;
}

TEST(Utf8, CleanTextRefusesWhatIsInvalidAndEveryControl) {
    for (const Case& c : kSequences) {
        // These are the rows that are valid but hold a control: U+0000, U+007F and U+0080. A new
        // valid row with a control character has to be added here too, or the expectation below is
        // wrong.
        bool hasControl =
            c.bytes == std::string(1, '\0') || c.bytes == "\x7F" || c.bytes == "\xC2\x80";
        EXPECT_EQ(common::isCleanText(c.bytes), c.valid && !hasControl) << c.name;
    }
    // Controls lie below U+0020 and from U+007F to U+009F, so C2 9F is the last one refused and C2
    // A0 the first accepted after it.
    const Case controls[] = {
        {"tab", "a\tb", false},
        {"newline", "a\nb", false},
        {"U+001F", "a\x1F", false},
        {"DEL", "a\x7F", false},
        {"U+0085 next line (C2 85)", "a\xC2\x85", false},
        {"U+009F (C2 9F)", "\xC2\x9F", false},
        {"U+00A0 no-break space (C2 A0)", "\xC2\xA0", true},
        {"space and punctuation", "Ann \"Q\" & Bo", true},
        {"U+2028 line separator is not a control", "\xE2\x80\xA8", true},
    };
    for (const Case& c : controls) EXPECT_EQ(common::isCleanText(c.bytes), c.valid) << c.name;
}

TEST(Utf8, ReplacesEachMaximalIllFormedSubpart) {
    struct Repair {
        const char* name;
        std::string in;
        std::string out;
    };
    // U+FFFD, the replacement character, in its three UTF-8 bytes.
    const std::string fffd = "\xEF\xBF\xBD";
    // A beginning that could still have become a character is replaced as a whole, other bad bytes
    // one by one. In the standard example F1 80 80, E1 80 and C2 are three such beginnings and
    // give one replacement each; the 80 after "b" and the 80 and BF after "c" give one for each
    // byte. C0 can start no character, and ED does not allow A0 after it, so there every byte
    // counts separately.
    const Repair repairs[] = {
        {"valid text unchanged", "Zo\xC3\xAB", "Zo\xC3\xAB"},
        // Unicode's own example of U+FFFD substitution.
        {"standard example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         "a" + fffd + fffd + fffd + "b" + fffd + "c" + fffd + fffd + "d"},
        {"overlong: two bytes, two replacements", "\xC0\x80", fffd + fffd},
        {"surrogate: three replacements", "\xED\xA0\x80", fffd + fffd + fffd},
        {"above U+10FFFF", "\xF5\x80", fffd + fffd},
        {"truncated at the end", "ab\xE2\x82", "ab" + fffd},
    };
    for (const Repair& r : repairs) {
        std::string repaired = common::toValidUtf8(r.in);
        EXPECT_EQ(repaired, r.out) << r.name;
        EXPECT_TRUE(common::isValidUtf8(repaired)) << r.name;
    }
}

}  // namespace

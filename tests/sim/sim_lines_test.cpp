// kuzo-sim's lines and its agreement check as plain functions.
#include "sim/sim_lines.h"

#include <gtest/gtest.h>

#include <sstream>

#include "sim/round_check.h"

namespace card::kuzo::quelmar::sim {
namespace {

// Keeps the newline writeLine puts at the end, so the expected strings cover the whole line.
std::string written(const Line& line) {
    std::ostringstream out;
    writeLine(out, line);
    return out.str();
}

TEST(SimLines, KeepTheirKeyOrderAndPrintNumbersAsTheGameDoes) {
    EXPECT_EQ(written(callLine(2, 4.80000001, "A", "pullDiscard", {"player1"})),
              "{\"match\":2,\"t\":4.8,\"event\":\"call\",\"from\":\"A\",\"name\":\"pullDiscard\","
              "\"args\":[\"player1\"]}\n");
    EXPECT_EQ(written(matchLine(1, true, 12, "B", 731.6)),
              "{\"match\":1,\"event\":\"match\",\"finished\":true,\"rounds\":12,\"winner\":\"B\","
              "\"game_seconds\":732}\n");
    EXPECT_EQ(written(checkLine(1, std::nullopt, {"both clients won the match"})),
              "{\"match\":1,\"event\":\"check\",\"ok\":false,"
              "\"problems\":[\"both clients won the match\"]}\n");
    // Compared as dumped text, since -0.0 equals 0 as a number and only the text would show the
    // sign. 2.5 at no decimals must give 3, not the even neighbour 2, and 1e300 * 1e300 overflows
    // to infinity, which must print as 0.
    struct Case {
        double value;
        int decimals;
        const char* text;
    } cases[] = {{101, 2, "101"},     {-0.0, 2, "0"}, {1.234, 2, "1.23"},
                 {0.125, 3, "0.125"}, {2.5, 0, "3"},  {1e300 * 1e300, 2, "0"}};
    for (const Case& c : cases) EXPECT_EQ(rounded(c.value, c.decimals).dump(), c.text) << c.value;
}

TEST(SimLines, TextThatIsNotUtf8IsReplacedNotThrownOn) {
    // 0xff never occurs in valid UTF-8; the three bytes expected in its place are U+FFFD, the
    // replacement character.
    std::string line = written(errorLine(1, "bad \xff byte"));
    EXPECT_NE(line.find("bad \xef\xbf\xbd byte"), std::string::npos) << line;
}

TEST(RoundCheck, NamesEveryDisagreement) {
    RoundSnapshot a;
    a.turnHolder = "player1";
    a.declarer = "player2";
    a.deck = {"A", "B"};
    a.discards = 3;
    a.result.pointsAfter = 140;
    a.result.transfer = {TransferRow::ownCorrectDeclaration, true, 39};
    // The same round from the other client's side: 140 + 62 makes 202, and own against opponent
    // over the same 39 counts as agreement.
    RoundSnapshot b = a;
    b.result.pointsAfter = 62;
    b.result.transfer = {TransferRow::opponentCorrectDeclaration, false, 39};
    EXPECT_TRUE(roundProblems(a, b).empty());

    // Each of the four changes yields one message, the points because 140 + 61 is 201. Comparing
    // vectors also fixes the messages' order.
    RoundSnapshot c = b;
    c.turnHolder = "player2";
    c.deck = {"A"};
    c.result.pointsAfter = 61;
    c.result.settled = false;
    EXPECT_EQ(
        roundProblems(a, c),
        (std::vector<std::string>{"turn holder player1 / player2", "decks differ",
                                  "points do not add up to 202", "one client left it unscored"}));
}

}  // namespace
}  // namespace card::kuzo::quelmar::sim

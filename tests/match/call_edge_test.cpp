/*
 * Checks how calls that arrive as a name and a list of strings are sorted into accepted and
 * refused. checkCall gives either a call with its kind or no call and a reason. The first test
 * walks through well-formed calls of each shape, the second through calls that are mostly one
 * detail away from them. Read together, the two tables mark the border of the accepted format, so
 * a change to the format needs a row on each side.
 */
#include "match/call_edge.h"

#include <gtest/gtest.h>

namespace card::kuzo::quelmar {
namespace {

// A full deal has 19 entries: the 18 letters A to R and special.
const std::string deal = "A,B,C,D,E,F,G,H,I,J,K,L,M,N,O,P,Q,R,special";

TEST(CallEdge, AcceptsEveryWellFormedCall) {
    // Some odd forms are valid: a drop may name noCard, a called hand is nine cards each followed
    // by a comma, and the last argument of a verdict may be empty or end in a question mark.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        CallKind kind;
    } cases[] = {
        {"setPlayerName", {"Ada", "Bo", deal, "noUrl", "player1"}, CallKind::setPlayerName},
        {"restartReceiver", {deal}, CallKind::restartReceiver},
        {"pullDiscard", {"player2"}, CallKind::pullDiscard},
        {"dropCardReceiver", {"noCard", "player1"}, CallKind::dropCardReceiver},
        {"dropCardReceiver", {"Card_special", "player1"}, CallKind::dropCardReceiver},
        {"pullFromDeckReceiver", {"Z", "player1"}, CallKind::pullFromDeckReceiver},
        {"kuzoClickedReceiver",
         {"R,E,D,S,A,N,D,G,O,", "342", "player1", "false", "true"},
         CallKind::kuzoClickedReceiver},
        {"kuzoClickedReceiver",
         {"A,B,C,D,special,F,G,H,I,", "", "player2", "true", "false"},
         CallKind::kuzoClickedReceiver},
        {"ChatMessage", {"Ada", "kkkk"}, CallKind::ChatMessage},
        {"roundVerdict", {"1", "player1", "10?"}, CallKind::roundVerdict},
        {"roundVerdict", {"12", "player2", ""}, CallKind::roundVerdict},
    };
    for (auto& c : cases) {
        CallCheck check = checkCall(c.name, c.args);
        // The reason is printed on failure, and the assertion must come before the optional is
        // read in the next check.
        ASSERT_TRUE(check.call.has_value()) << c.name << ": " << check.reason;
        EXPECT_EQ(check.call->kind, c.kind);
    }
}

TEST(CallEdge, RefusesMalformedCallsWithAReason) {
    // Card names differ by call: a drop needs the Card_ prefix, while a pull from the deck takes
    // the bare letter and refuses the prefix. Names are case-sensitive, and the number and order
    // of arguments are fixed. In a verdict the first number may be 12 but not 0, 01 or 123456.
    struct Case {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"", {}},
        {"dropCard", {"Card_A", "player1"}},
        {"pulldiscard", {"player1"}},
        {"pullDiscard", {}},
        {"pullDiscard", {"player1", "x"}},
        {"pullDiscard", {"player3"}},
        {"setPlayerName", {"Ada", "Bo", "A,B", "noUrl", "player1"}},
        {"setPlayerName", {"Ada", "Bo", deal, "noUrl", "nobody"}},
        {"setPlayerName", {"Ada", "Bo", deal, "noUrl"}},
        {"restartReceiver", {deal + ",Q"}},
        {"dropCardReceiver", {"Card_a", "player1"}},
        {"dropCardReceiver", {"A", "player1"}},
        {"dropCardReceiver", {"Card_A", ""}},
        {"pullFromDeckReceiver", {"Card_A", "player1"}},
        {"pullFromDeckReceiver", {"", "player1"}},
        {"kuzoClickedReceiver", {"R,E,D,S,A,N,D,G,O", "342", "player1", "false", "true"}},
        {"kuzoClickedReceiver", {"R,E,D,S,A,N,D,G,", "342", "player1", "false", "true"}},
        {"kuzoClickedReceiver", {"R,E,D,S,A,N,D,G,,O,", "3", "player1", "false", "true"}},
        {"kuzoClickedReceiver", {"R,E,D,S,A,N,D,G,O,", "10", "player1", "false", "true"}},
        {"kuzoClickedReceiver", {"R,E,D,S,A,N,D,G,O,", "55", "player1", "false", "true"}},
        {"kuzoClickedReceiver", {"R,E,D,S,A,N,D,G,O,", "3", "player1", "yes", "true"}},
        {"ChatMessage", {"only one"}},
        {"roundVerdict", {"0", "player1", "1"}},
        {"roundVerdict", {"01", "player1", "1"}},
        {"roundVerdict", {"1", "player3", "1"}},
        {"roundVerdict", {"1", "player1", "1x"}},
        {"roundVerdict", {"1", "player1", std::string(19, '1')}},
        {"roundVerdict", {"123456", "player1", "1"}},
    };
    for (auto& c : cases) {
        CallCheck check = checkCall(c.name, c.args);
        EXPECT_FALSE(check.call.has_value()) << c.name;
        // A refusal without a reason counts as a failure too.
        EXPECT_FALSE(check.reason.empty()) << c.name;
    }
}

}  // namespace
}  // namespace card::kuzo::quelmar

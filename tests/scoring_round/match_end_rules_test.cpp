// The end screen's rules: the rematch window's phases and lines, the medals, the points.
#include "scoring/match_end_rules.h"

#include <gtest/gtest.h>

namespace card::kuzo::quelmar {
namespace {

TEST(MatchEndRules, TheRematchWindowOpensAgreesAndCloses) {
    struct Case {
        RematchSeen seen;
        bool possible, timeUp;
        RematchPhase phase;
        const char* line;  // with 7 s left, the opponent named Bo
    };
    const Case cases[] = {
        {{}, true, false, RematchPhase::open, "Rematch? 7s"},
        {{true, false, false, false}, true, false, RematchPhase::open, "Waiting for Bo\u2026 7s"},
        {{false, true, false, false}, true, false, RematchPhase::open, "Bo wants a rematch! 7s"},
        {{true, true, false, false},
         true,
         false,
         RematchPhase::agreed,
         "Rematch! Dealing the cards\u2026"},
        // Both asked: the time is no longer what ends it.
        {{true, true, false, false},
         true,
         true,
         RematchPhase::agreed,
         "Rematch! Dealing the cards\u2026"},
        {{true, false, false, false}, true, true, RematchPhase::closed, ""},
        {{true, false, true, false}, true, false, RematchPhase::closed, ""},
        {{true, true, false, true}, true, false, RematchPhase::closed, ""},
        {{true, true, false, false, true}, true, false, RematchPhase::closed, ""},
        // The opponent left during the match: only a countdown to the level screen.
        {{false, false, false, true}, false, false, RematchPhase::open, "Back to levels in 7s"},
        {{false, false, false, true}, false, true, RematchPhase::closed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(rematchPhase(c.seen, c.possible, c.timeUp), c.phase);
        if (c.phase != RematchPhase::closed) {
            EXPECT_EQ(rematchLine(c.seen, c.possible, 7, "Bo"), c.line);
        }
    }
    EXPECT_EQ(rematchClosedReason({true, false, false, true}), "Opponent left");
    // A turned-down rematch is followed by the leave: the answer is the reason.
    EXPECT_EQ(rematchClosedReason({true, false, true, true}), "No rematch");
    EXPECT_EQ(rematchClosedReason({true, false, false, false}), "No rematch");
    // Its own connection gone, a phone cannot tell where the opponent is.
    EXPECT_EQ(rematchClosedReason({true, false, false, false, true}), "Connection lost");
}

TEST(MatchEndRules, MedalsAreTheCountersTheMatchRaised) {
    const std::vector<AchievementLine> lines{
        {"Win 3 matches at level 3", 3}, {"Win 3 matches at level 4", 3}, {"Reach 500", 500}};
    EXPECT_EQ(earnedMedals("0,0,0,0,0,0,0,0,0,0,", "0,1,0,0,0,0,0,0,0,0", lines),
              std::vector<std::string>{"Win 3 matches at level 4 (1/3)"});
    // A counter past its target shows the target; a raised score counts too.
    EXPECT_EQ(earnedMedals("2,x,100", "4,0,260", lines),
              (std::vector<std::string>{"Win 3 matches at level 3 (3/3)", "Reach 500 (260/500)"}));
    EXPECT_TRUE(earnedMedals("1,1,1", "1,1,1", lines).empty());
    EXPECT_EQ(medalsLine({}), "No medals this match");
    EXPECT_EQ(medalsLine({"A (1/3)", "B (2/3)"}), "Medals: A (1/3), B (2/3)");
}

TEST(MatchEndRules, BothSidesPointsAddUpTo202) {
    EXPECT_EQ(endPoints(272).own, 202);
    EXPECT_EQ(endPoints(272).opponent, 0);
    EXPECT_EQ(endPoints(-70).own, 0);
    EXPECT_EQ(endPoints(-70).opponent, 202);
    EXPECT_EQ(pointsLine(202), "202 points");
    EXPECT_EQ(matchTitle(true), "You won");
    EXPECT_EQ(matchTitle(false), "You lost");
}

}  // namespace
}  // namespace card::kuzo::quelmar

// The score screen against a real backend: one evaluation per round whatever the order
// of the dictionary's answers, the transfer on both phones, a failed lookup, a payload
// that does not decode, the countdown, the restart task and the opponent-left ending.
#include <gtest/gtest.h>

#include "platform/components.h"
#include "scoring/score_page_layout.h"
#include "scoring/score_panels.h"
#include "tests/scoring_round/score_harness.h"

namespace card::kuzo::quelmar::testing {
namespace {

// Every card of both hands in a confirmed word: three words each.
const Hand allWords{"C,A,T,D,O,G,S,U,N,", "333"};
const Hand opponentWords{"R,E,D,B,E,D,H,O,T,", "333"};
// RED is a word; S T A B E E stay unused: 3 + 3 + 1 + 5 + 1 + 1 = 14.
const Hand oneWord{"R,E,D,S,T,A,B,E,E,", "3"};

std::string text(const engine::Handle& label) {
    return label->get<engine::TextLabel>()->text;
}

class ScorePageTest : public ScoreHarness {};

TEST_F(ScorePageTest, AnswersInAnyOrderGiveOneEvaluationPerRoundInEveryRound) {
    const std::vector<std::vector<size_t>> orders{{0, 1, 2, 3, 4, 5}, {5, 4, 3, 2, 1, 0},
                                                  {3, 0, 4, 1, 5, 2}, {2, 5, 1, 4, 0, 3},
                                                  {1, 0, 3, 2, 5, 4}, {4, 5, 0, 1, 2, 3}};
    for (size_t round = 0; round < orders.size(); ++round) {
        ordered_.hold(orders[round]);
        declare(allWords, opponentWords);
        ASSERT_TRUE(evaluated(static_cast<int>(round) + 1)) << round;
        engine_.runFor(2, 0.1);  // nothing more arrives to count
        EXPECT_EQ(page_->evaluationCount(), static_cast<int>(round) + 1);
        EXPECT_EQ(page_->totalFetchedWords, 6);
        const RoundResult& result = *page_->lastResult();
        EXPECT_TRUE(result.playerUnusedCard.empty());
        EXPECT_TRUE(result.oppUnusedCard.empty());
        // The opponent declared correctly: the local player loses its own 0 points.
        EXPECT_EQ(result.transfer.row, TransferRow::opponentCorrectDeclaration);
        EXPECT_EQ(text(page_->winLoseText), "You Lost");
        EXPECT_EQ(text(page_->coinText), "-0");
        runCountdown();
        EXPECT_EQ(deals_, static_cast<int>(round) + 1);
    }
    EXPECT_EQ(points(), startingPoints);
    EXPECT_EQ(settings_.getText("roundPlayed"), "6");
    EXPECT_EQ(settings_.getFloat("currentRound"), 7);
}

TEST_F(ScorePageTest, CorrectDeclarationWinsTheOpponentsUnusedPointsAndShowsTheHands) {
    declarer_ = "player1";
    declare(allWords, oneWord);
    ASSERT_TRUE(evaluated(1));
    const RoundResult& result = *page_->lastResult();
    EXPECT_EQ(result.oppUnusedCard, (CodeList{"S", "T", "A", "B", "E", "E"}));
    EXPECT_EQ(result.transfer.row, TransferRow::ownCorrectDeclaration);
    EXPECT_EQ(points(), startingPoints + 14);
    EXPECT_EQ(text(page_->winLoseText), "You Win");
    EXPECT_EQ(text(page_->coinText), "+14");
    EXPECT_EQ(settings_.getText("roundWon"), "1");
    EXPECT_EQ(text(page_->levelText), "Level 5");
    EXPECT_EQ(text(page_->roundText), "Round 1");

    // Faces, masks, bars and word buttons of both rows.
    EXPECT_EQ(page_->oppCard[3]->get<engine::Image>()->pictureName(), "Card_S");
    EXPECT_FALSE(page_->oppCard[2]->find("specialMask")->activeSelf());
    for (int i = 3; i < 9; ++i) EXPECT_TRUE(page_->oppCard[i]->find("specialMask")->activeSelf());
    for (int i = 0; i < 9; ++i)
        EXPECT_FALSE(page_->playerCard[i]->find("specialMask")->activeSelf());
    EXPECT_TRUE(page_->groupImg[2]->activeSelf());
    EXPECT_FALSE(page_->oppGroupImg[1]->activeSelf());
    engine_.runFor(1, 0.05);
    EXPECT_FLOAT_EQ(page_->groupImg[1]->localPosition().x, -106 + 115);
    EXPECT_FLOAT_EQ(page_->groupImg[1]->localScale().x, 3);
    EXPECT_EQ(page_->groupImg[0]->get<engine::Image>()->tint.g, 1);

    // A word button opens the round's meaning, the opponent's words too.
    engine::GameObject* red = page_->object().find("RED");
    ASSERT_TRUE(red);
    EXPECT_EQ(red->localPosition().y, opponentWordButtonY);
    // The popups are drawn over the word buttons (later siblings draw on top).
    EXPECT_GT(page_->meaningPop->siblingIndex(), red->siblingIndex());
    EXPECT_GT(page_->winnerPop->siblingIndex(), red->siblingIndex());
    red->get<engine::Button>()->click();
    EXPECT_TRUE(page_->meaningPop->activeSelf());
    auto* popup = page_->meaningPop->get<meaningPop>();
    EXPECT_EQ(text(popup->word), "RED");
    EXPECT_EQ(text(popup->wordType), "noun");
    EXPECT_FALSE(text(popup->wordMeaning).empty());
}

TEST_F(ScorePageTest, BothPhonesOfOneRoundMirrorTheirPoints) {
    // This phone declared with an unused card; the other phone sees the same round.
    const Hand falseDeclaration{"C,A,T,D,O,G,S,U,Q,", "33"};
    declarer_ = "player1";
    declare(falseDeclaration, oneWord);
    ASSERT_TRUE(evaluated(1));
    const float declarerChange = page_->lastResult()->transfer.change();
    runCountdown();

    settings_.setText("playerName", "player2");
    declarer_ = "";  // the answering phone records no declarer
    settings_.setFloat("points", startingPoints);
    declare(oneWord, falseDeclaration);
    ASSERT_TRUE(evaluated(2));
    EXPECT_EQ(declarerChange, -50);
    EXPECT_EQ(page_->lastResult()->transfer.change(), 50);
}

// Nothing listens on port 1 and no test can take it (a closed port of a stopped server could
// be taken by another test's server meanwhile): every lookup fails at transport level.
class ScorePageWithoutDictionaryTest : public ScorePageTest {
  protected:
    std::string dictionaryOrigin() const override { return "http://127.0.0.1:1"; }
};

TEST_F(ScorePageWithoutDictionaryTest,
       FailedLookupsAreTriedAgainThenTheRoundIsNotScoredAndTheCountdownStillDeals) {
    declarer_ = "player1";  // a hand all in groups: whether it declared right rests on words
    declare(allWords, oneWord);
    // Four tries per word, with pauses of 0.5, 1 and 2 s between them.
    ASSERT_TRUE(runUntil([&] { return page_->evaluationCount() == 1; }));
    EXPECT_EQ(linesStartingWith("WWW Error: ").size(), 4 * 4u);  // three words and one
    ASSERT_TRUE(page_->lastResult());
    EXPECT_FALSE(page_->lastResult()->settled);
    EXPECT_EQ(page_->totalFetchedWords, 0);
    EXPECT_EQ(text(page_->winLoseText), "No score");
    EXPECT_EQ(text(page_->reasonText), "Dictionary unreachable: no points moved");
    EXPECT_EQ(points(), startingPoints);
    runCountdown();
    EXPECT_FALSE(page_->object().activeSelf());
    EXPECT_EQ(deals_, 1);
}

TEST_F(ScorePageTest, PayloadsThatDoNotDecodeAreNotScoredAndTheRoundStillEnds) {
    const std::vector<std::pair<Hand, std::string>> broken{
        {{"C,A,T,D,O,G,S,U,N,", "55"}, "true"},  // sizes past nine
        {{"C,A,T,D,O,G,S,U,", "3"}, "true"},     // eight codes
        {{"C,A,T,D,O,G,S,U,N,", "3"}, "yes"},    // a flag that is not a flag
    };
    for (size_t i = 0; i < broken.size(); ++i) {
        page_->object().setActive(true);
        page_->getAllWordInfo(broken[i].first.list(), broken[i].first.sizes, allWords.list(),
                              allWords.sizes, "false", broken[i].second);
        engine_.runFor(2, 0.1);
        EXPECT_EQ(page_->evaluationCount(), 0) << i;
        runCountdown();
        EXPECT_EQ(deals_, static_cast<int>(i) + 1);
    }
    EXPECT_EQ(points(), startingPoints);
}

TEST_F(ScorePageTest, SecondPayloadInOneRoundAndLatePayloadsAreRefused) {
    declarer_ = "player1";
    declare(allWords, oneWord);
    page_->getAllWordInfo(oneWord.list(), oneWord.sizes, allWords.list(), allWords.sizes, "true",
                          "false");
    ASSERT_TRUE(evaluated(1));
    engine_.runFor(2, 0.1);
    EXPECT_EQ(page_->evaluationCount(), 1);
    EXPECT_EQ(points(), startingPoints + 14);
    runCountdown();
    // After the screen closed: nothing is waiting for a declaration.
    page_->getAllWordInfo(oneWord.list(), oneWord.sizes, allWords.list(), allWords.sizes, "false",
                          "true");
    engine_.runFor(2, 0.1);
    EXPECT_EQ(page_->evaluationCount(), 1);
}

TEST_F(ScorePageTest, CountdownLineAndRestartTaskOnlyOnPlayer2) {
    declare(allWords, opponentWords);
    engine_.runFor(1.05, 0.05);
    EXPECT_EQ(text(page_->nextRound), "Next Round Starts in 29s");
    engine_.runFor(5, 0.1);
    EXPECT_EQ(restarts_, 0);  // "player1"
    runCountdown();

    settings_.setText("playerName", "player2");
    declare(allWords, opponentWords);
    engine_.runFor(4.9, 0.1);
    EXPECT_EQ(restarts_, 0);
    engine_.runFor(0.3, 0.1);
    EXPECT_EQ(restarts_, 1);
    runCountdown();
    EXPECT_EQ(restarts_, 1);
    EXPECT_EQ(deals_, 2);
}

TEST_F(ScorePageTest, WinningByPointsEndsTheMatchOnceAndKeepsTheWinnerPopupUp) {
    settings_.setText("playerName", "player2");
    settings_.setText("score", "1500");
    settings_.setFloat("points", 190);
    declarer_ = "player2";
    declare(allWords, oneWord);
    ASSERT_TRUE(evaluated(1));
    EXPECT_EQ(points(), 204);
    EXPECT_TRUE(page_->matchOver());
    EXPECT_TRUE(page_->winnerPop->activeInHierarchy());
    EXPECT_EQ(settings_.getText("gamePlayed"), "1");
    EXPECT_EQ(settings_.getText("gameWon"), "1");
    EXPECT_EQ(settings_.getText("achievement"), "0,0,1,0,0,0,0,1500,1500,1500");

    engine_.runFor(6.1, 0.1);
    EXPECT_EQ(restarts_, 0);  // no next deal once the match is over
    EXPECT_EQ(leaves_, 1);
    EXPECT_TRUE(winner()->burst->activeSelf());
    // The other phone leaving now is its farewell, not a second win.
    page_->opponentLeft();
    EXPECT_EQ(settings_.getText("gameWon"), "1");
    runCountdown();
    EXPECT_EQ(deals_, 0);
    EXPECT_TRUE(page_->winnerPop->activeInHierarchy());
    // The winner's panel is in front.
    EXPECT_GT(winner()->player1Group->siblingIndex(), winner()->player2Group->siblingIndex());
}

TEST_F(ScorePageTest, EveryRoundEndingShowsItsReason) {
    const Hand falseDeclaration{"C,A,T,D,O,G,S,U,Q,", "33"};
    struct Ending {
        const char* declarer;  // "player1": this phone declared
        Hand local, opponent;
        const char* surrender;
        const char* life;
        const char* result;
        const char* reason;
    };
    const std::vector<Ending> endings{
        {"player1", allWords, oneWord, "true", "true", "You Lost", "Surrendered \u221220"},
        {"player1", allWords, oneWord, "false", "false", "You Lost", "No life \u2212100"},
        {"player1", falseDeclaration, oneWord, "false", "true", "You Lost",
         "KUZO with unused cards \u221250"},
        {"player1", allWords, oneWord, "false", "true", "You Win",
         "KUZO! Opponent's unused cards +14"},
        {"", oneWord, allWords, "true", "true", "You Win", "Opponent surrendered +20"},
        {"", oneWord, allWords, "false", "false", "You Win", "Opponent had no life +100"},
        {"", oneWord, falseDeclaration, "false", "true", "You Win", "Opponent's KUZO failed +50"},
        {"", oneWord, allWords, "false", "true", "You Lost", "Unused cards \u221214"},
    };
    for (size_t i = 0; i < endings.size(); ++i) {
        const Ending& e = endings[i];
        SCOPED_TRACE(e.reason);
        settings_.setFloat("points", startingPoints);
        declarer_ = e.declarer;
        declare(e.local, e.opponent, e.surrender, e.life);
        ASSERT_TRUE(evaluated(static_cast<int>(i) + 1));
        EXPECT_TRUE(page_->coinPop->activeSelf());
        EXPECT_EQ(text(page_->winLoseText), e.result);
        EXPECT_EQ(text(page_->reasonText), e.reason);
        runCountdown();
    }
}

TEST_F(ScorePageTest, AnOpponentLeavingAfterALostRoundShowsTheWinAtOnce) {
    declare(oneWord, allWords);  // the opponent declared right: this phone loses 14
    ASSERT_TRUE(evaluated(1));
    ASSERT_EQ(text(page_->winLoseText), "You Lost");
    page_->opponentLeft();
    EXPECT_TRUE(page_->coinPop->activeSelf());
    EXPECT_EQ(text(page_->winLoseText), "You Win");
    EXPECT_EQ(text(page_->coinText), "+115");
    EXPECT_EQ(text(page_->reasonText), "Opponent left: you win");
}

TEST_F(ScorePageTest, OpponentLeavingMidRoundWinsTheMatchOnce) {
    ASSERT_FALSE(page_->object().activeSelf());
    settings_.setFloat("points", 90);
    page_->opponentLeft();
    page_->opponentLeft();
    EXPECT_EQ(points(), allPoints);
    EXPECT_EQ(text(page_->coinText), "+112");
    EXPECT_EQ(text(page_->reasonText), "Opponent left: you win");
    EXPECT_TRUE(page_->winnerPop->activeInHierarchy());
    EXPECT_EQ(settings_.getText("gamePlayed"), "1");
    EXPECT_EQ(settings_.getText("gameWon"), "1");
    EXPECT_EQ(settings_.getText("achievement"), "0,0,1,0,0,0,0,0,0,0");
    EXPECT_EQ(settings_.getText("roundPlayed"), "0");  // no round was opened
    // No rematch without an opponent: the end screen counts down, then leaves the room.
    EXPECT_FALSE(winner()->rematchBtn->activeSelf());
    EXPECT_TRUE(winner()->playAgainBtn->activeSelf());
    engine_.runFor(winner()->windowSeconds + 0.1, 0.1);
    EXPECT_EQ(leaves_, 1);
    engine_.runFor(30, 0.5);
    EXPECT_EQ(deals_, 0);
    EXPECT_EQ(page_->evaluationCount(), 0);
}

TEST_F(ScorePageTest, OpponentLeavingWhileLookupsAreOutWinsAndTheLateAnswersChangeNothing) {
    ordered_.hold({0, 1, 2, 3, 4, 5});
    declare(allWords, opponentWords);
    page_->opponentLeft();
    engine_.runFor(3, 0.1);
    EXPECT_EQ(page_->evaluationCount(), 0);
    EXPECT_EQ(points(), allPoints);
}

}  // namespace
}  // namespace card::kuzo::quelmar::testing

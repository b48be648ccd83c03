// The score screen `scorePage`: it covers the table between two rounds. Opened by the
// table when the other phone's declaration arrives, it looks up every group of both hands
// at once (a failed lookup is tried again, a few times, with growing pauses), sends its
// answers to the other phone as its verdict, and evaluates the round exactly once, when
// both verdicts are in: both phones merge the same two verdicts, so they move the same
// points, or, when a word that decides the round has no answer on either, none
// (round_verdict.h). It then shows both hands with their words and unused cards, and
// counts 30 real seconds down to the next deal. On "player2" it also resets the table and sends the
// next deal 5 game seconds after opening. It ends the match when either side holds all the points
// or the opponent leaves.
//
// The round's six inputs are outside input (half of them came from the other phone): they
// are checked once, on entry, and a round whose hands do not decode is left unevaluated on
// both phones alike, since each phone checks both hands.
//
// Entry points for the table and the match (bind them in the scene's wiring):
//   open the screen          set the scorePage object active (the opening steps run on show)
//   getAllWordInfo(...)      the declaration exchange is complete; starts the evaluation
//   opponentLeft()           the room holds fewer than two players
//   roundVerdictReceiver()   the other phone's verdict arrived
// Hooks it calls (ScorePageHooks), each optional; an unbound one is logged and skipped.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/controller.h"
#include "platform/game_object.h"
#include "platform/task.h"
#include "platform/web_client.h"
#include "scoring/round_rules.h"
#include "scoring/round_verdict.h"

class serverManager;

namespace card::kuzo::quelmar {

class words;
class winnerPop;
struct MatchEnding;

// What one evaluation found, from the local player's side.
struct RoundResult {
    int round = 0;  // the score screen's opening count in this scene
    CodeList playerUnusedCard, oppUnusedCard;
    float playerPts = 0, oppPts = 0;
    PointTransfer transfer{};
    float pointsAfter = 0;
    MatchEnd matchEnd = MatchEnd::goesOn;
    // False when a word that decides the round had no answer on either phone: no points
    // moved (on both phones alike).
    bool settled = true;
};

struct ScorePageHooks {
    // The table's record of the declarer's role (`kuzoClickPlayer`), read once when
    // getAllWordInfo is entered: the local player declared when it equals "playerName".
    std::function<std::string()> kuzoClickPlayer;
    // The countdown has ended and the screen is hidden: the table deals the next round's
    // cards (mainGame::dealCard). Not called once the match is over.
    std::function<void()> dealCard;
    // Five game seconds after opening, on "player2" while the match goes on: the table
    // resets and makes and sends the next deal (mainGame::restartRound).
    std::function<void()> restartRound;
    // Every evaluation, after the points are stored (simulations and logs).
    std::function<void(const RoundResult&)> roundEvaluated;
    // This phone's answers for the round are complete: send them to the other phone
    // (Launcher::roundVerdictSender). Unbound, the round is settled on the own answers.
    std::function<void(int round, const std::string& answers)> sendVerdict;
    // The countdown has ended and the other phone's verdict is still missing after the
    // grace time: the match cannot go on (Launcher::leaveWithNotice).
    std::function<void()> opponentSilent;
};

class scorePage : public engine::Controller {
  public:
    // Screen objects, set up by the layout (score_page_layout.h).
    engine::Handle levelText, roundText, nextRound;
    engine::Handle coinPop, winLoseText, coinText;
    engine::Handle reasonText;  // inside coinPop: why the round ended as it did
    std::vector<engine::Handle> playerCard, oppCard;  // nine each, positions 0..8
    std::vector<engine::Handle> groupImg, oppGroupImg;
    engine::Handle meaningBtn;
    engine::Handle meaningPop;
    engine::Handle winnerPop;
    engine::Handle allWord;  // carries `words`
    engine::Handle server;   // carries `serverManager`
    float roundTime = 30;

    // The round's lists, as the evaluation fills them.
    std::vector<std::string> wordsToFetch;
    float totalFetchedWords = 0;
    CodeList playerUnusedCard, oppUnusedCard;

    ScorePageHooks hooks;

    void onShow() override;
    void onHide() override;

    // The evaluation's entry: the opponent's codes and sizes as received, the local codes
    // and sizes exactly as this phone sent them, the declarer's surrender and life flags.
    // Accepted once per opening of the screen; a second call, a call while the screen is
    // hidden or after the match is over, or inputs that do not decode are logged and
    // change nothing.
    void getAllWordInfo(const CodeList& cardList, const std::string& cardPos,
                        const CodeList& myword, const std::string& pos,
                        const std::string& surrender3, const std::string& life);

    // Shows the round result panel: "win" or "lose" and the amount.
    void openCoinPop(float val, const std::string& wl);

    // The other phone's verdict for `round` (its opening count): one answer per word, in
    // the order of player1's groups then player2's. Kept until this phone's own answers
    // for that round are in; a verdict for another round, or a second one, is ignored.
    void roundVerdictReceiver(int round, const std::string& answers);

    // Lookups of one word: the first try and the retries after a failure, and the pause
    // before retry n (real seconds; doubled each time).
    // Every try has a limit of its own; all of them end well inside the countdown.
    static constexpr int lookupAttempts = 4;
    static constexpr double firstRetryPause = 0.5;
    static constexpr double lookupSeconds = 5;
    // The longest the next deal waits for an interstitial to be closed.
    static constexpr double adLimitSeconds = 10;
    // How long the next deal waits for a verdict that is still missing when the countdown
    // ends (real seconds).
    static constexpr double verdictGraceSeconds = 15;

    // The opponent has left: the local player holds all the points and wins the match.
    // Once per match, and not once the match has been decided by points.
    void opponentLeft();

    // The achievement counters after a won match: entry `id` plus `increment`, the score
    // entries raised to the stored "score"; stored, logged and uploaded.
    void updateAchievement(int id, float increment);

    // A word button was pressed: the meaning popup shows that word's cached meaning. A
    // button whose word is not in this round's cache is ignored.
    void getMeaning(const engine::GameObject& objName);

    // Queries for the wiring, tests and simulations.
    bool matchOver() const { return matchOver_; }
    int evaluationCount() const { return evaluations_; }
    int openingCount() const { return openings_; }
    const std::optional<RoundResult>& lastResult() const { return lastResult_; }
    // True between an opening and its evaluation's entry.
    bool awaitingDeclaration() const { return shown() && !entered_; }

  private:
    struct RoundInputs {
        int opening = 0;
        DeclaredHand local, opponent;
        bool surrender = false, life = false, localDeclared = false, localIsPlayer1 = false;
        WordAnswers answers;  // local words first, as wordsToFetch lists them
        int answered = 0;
        bool verdictSent = false;
    };

    void openingSteps();
    engine::Task updateRoundTime();
    engine::Task setRestart();
    engine::Task fetchWord(size_t index, std::shared_ptr<RoundInputs> round);
    void countAnswer(size_t index, WordAnswer answer, RoundInputs& round);
    void sendOwnVerdict(RoundInputs& round);
    void settleWhenAgreed();
    bool waitingForVerdict() const;
    void setBothCard(const RoundInputs& round, const WordAnswers& answers);
    void transferPoints(const RoundInputs& round, const std::optional<SettledRound>& settled,
                        RoundResult& result);
    void showUnscored();
    // `reason`: why the match ended, as the end screen says it.
    void endMatch(MatchEnd end, float points, bool reportPoints, const std::string& reason);
    void drawHand(const DeclaredHand& hand, const WordAnswers& answers,
                  const std::vector<engine::Handle>& cards, const std::vector<engine::Handle>& bars,
                  bool local);
    void removeWordButtons();
    void showWinnerPop(MatchEnding ending);
    bool winnerShowing() const;

    words* dictionary() const;
    serverManager* backend() const;

    bool adsStarted_ = false;
    int openings_ = 0;
    int evaluations_ = 0;
    bool entered_ = false;    // getAllWordInfo accepted in this opening
    bool evaluated_ = false;  // this opening's evaluation has run
    bool matchOver_ = false;
    bool endingShow_ = false;     // shown to end the match, not for a round
    bool startReported_ = false;  // the match's 101 is queued for the backend
    bool opponentGone_ = false;   // the match ended because the opponent left
    std::optional<RoundResult> lastResult_;
    std::shared_ptr<RoundInputs> round_;  // the round of this opening, once entered
    // The other phone's verdict and the opening it belongs to.
    std::optional<std::pair<int, std::string>> otherVerdict_;
    std::vector<engine::Handle> wordButtons_;
};

}  // namespace card::kuzo::quelmar

#include "scoring/score_page.h"

#include <algorithm>

#include "account/server_manager.h"
#include "account/upload_queue.h"
#include "common/text.h"
#include "platform/components.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/settings_store.h"
#include "platform/tween.h"
#include "scoring/current_level.h"
#include "scoring/record_rules.h"
#include "scoring/round_ads.h"
#include "scoring/round_reason.h"
#include "scoring/score_page_layout.h"
#include "scoring/score_panels.h"
#include "scoring/winner_pop.h"
#include "scoring/word_rules.h"
#include "scoring/words.h"

namespace card::kuzo::quelmar {
namespace {

constexpr const char* maskName = "specialMask";
constexpr engine::Color confirmedColor{0, 1, 0, 1};
constexpr engine::Color unconfirmedColor{1, 0, 0, 1};
constexpr engine::Color unknownColor{0.6f, 0.6f, 0.6f, 1};
constexpr const char* unscoredText = "No score";

void setText(const engine::Handle& label, const std::string& text) {
    engine::setLabelText(label, text);
}

void setActive(const engine::Handle& object, bool active) {
    if (object) object->setActive(active);
}

void showMask(const engine::Handle& card, bool shown) {
    if (engine::GameObject* mask = card->find(maskName)) mask->setActive(shown);
}

const engine::Handle* at(const std::vector<engine::Handle>& list, int index) {
    if (index < 0 || index >= static_cast<int>(list.size()) || !list[index]) return nullptr;
    return &list[index];
}

void tintBar(engine::GameObject& bar, engine::Color color) {
    if (auto* image = bar.get<engine::Image>()) image->tint = color;
    if (auto* panel = bar.get<engine::Panel>()) panel->color = color;
}

}  // namespace

words* scorePage::dictionary() const {
    return allWord ? allWord->get<words>() : nullptr;
}

serverManager* scorePage::backend() const {
    return server ? server->get<serverManager>() : nullptr;
}

void scorePage::onShow() {
    // Shown by the opponent-left ending: no round opens.
    if (endingShow_) return;
    openingSteps();
}

void scorePage::onHide() {
    if (endingShow_) return;
    if (serverManager* s = backend()) s->setCollectables();
}

void scorePage::openingSteps() {
    engine::SettingsStore& store = engine().require<engine::SettingsStore>();
    ++openings_;
    entered_ = false;
    evaluated_ = false;
    round_.reset();
    // A verdict that came before this opening stays when it is this round's.
    if (otherVerdict_ && otherVerdict_->first != openings_) otherVerdict_.reset();
    wordsToFetch.clear();
    oppUnusedCard.clear();
    playerUnusedCard.clear();
    totalFetchedWords = 0;

    roundTime = 30;
    startTask(updateRoundTime());
    for (int i = 0; i < declaredHandSize; ++i) {
        if (auto* card = at(oppCard, i)) showMask(*card, false);
        if (auto* card = at(playerCard, i)) showMask(*card, false);
    }
    setActive(coinPop, false);
    setText(reasonText, "");
    startTask(setRestart());
    for (const auto& bar : groupImg) setActive(bar, false);
    for (const auto& bar : oppGroupImg) setActive(bar, false);
    // The buttons of the last round name words that are no longer in the cache.
    removeWordButtons();

    store.setText("roundPlayed", increasedCounter(store.getText("roundPlayed")));
    const float round = store.getFloat("currentRound");
    setText(levelText, "Level " + common::formatNumber(currentLevel(store)));
    setText(roundText, "Round " + common::formatNumber(round));
    store.setFloat("currentRound", round + 1);

    if (!adsStarted_) {
        adsStarted_ = true;
        initialiseAds(engine());
    }
    RequestInterstitial(engine());
    setActive(meaningPop, false);
}

engine::Task scorePage::updateRoundTime() {
    for (;;) {
        co_await engine::waitRealtime(1.0);
        roundTime -= 1;
        // A decided match has no next round to count down to.
        if (roundTime <= 0 || matchOver_) break;
        setText(nextRound, countdownText(roundTime));
    }
    // Once the match is decided the winner popup owns the screen: closing it here would
    // cut its farewell short and leave the phone in the room.
    if (matchOver_) co_return;
    // The round waits for the other phone's verdict a little longer: dealing without it
    // could leave the two phones with different points. A phone that sends none in that
    // time is not playing any more.
    if (waitingForVerdict()) {
        setText(nextRound, "Waiting for the opponent's result");
        const double until = engine().clock().realTime() + verdictGraceSeconds;
        while (waitingForVerdict() && engine().clock().realTime() < until)
            co_await engine::nextFrame();
        if (matchOver_) co_return;
        if (waitingForVerdict()) {
            engine::logWarn("scorePage: no verdict from the other phone; the match cannot go on");
            if (hooks.opponentSilent) hooks.opponentSilent();
            co_return;
        }
    }
    // The ad comes before the deal: it takes the input while it is up, and a player must
    // never lose turn time to it. Closed, or gone by itself, or at the latest after the
    // limit, the round is dealt.
    if (showInter(engine())) {
        const double until = engine().clock().realTime() + adLimitSeconds;
        while (adShowing(engine()) && engine().clock().realTime() < until)
            co_await engine::nextFrame();
    }
    object().setActive(false);
    if (hooks.dealCard)
        hooks.dealCard();
    else
        engine::logWarn("scorePage: the next deal is not bound (dealCard)");
}

engine::Task scorePage::setRestart() {
    co_await engine::wait(5.0);
    const bool player2 =
        engine().require<engine::SettingsStore>().getText("playerName") == "player2";
    if (!player2 || matchOver_ || winnerShowing()) co_return;
    if (hooks.restartRound)
        hooks.restartRound();
    else
        engine::logWarn("scorePage: the round restart is not bound (restartRound)");
}

void scorePage::getAllWordInfo(const CodeList& cardList, const std::string& cardPos,
                               const CodeList& myword, const std::string& pos,
                               const std::string& surrender3, const std::string& life) {
    // Disallow a second evaluation of one round, and any once the match is over.
    if (!shown() || endingShow_ || entered_ || matchOver_) {
        engine::logWarn("scorePage: declaration refused, the round is not waiting for one");
        return;
    }
    entered_ = true;
    auto local = decodeHand(myword, pos);
    auto opponent = decodeHand(cardList, cardPos);
    auto surrendered = decodeFlag(surrender3);
    auto withLife = decodeFlag(life);
    words* d = dictionary();
    if (!local || !opponent || !surrendered || !withLife || !d) {
        engine::logWarn(d ? "scorePage: a declared hand does not decode; the round is not scored"
                          : "scorePage: no dictionary component; the round is not scored");
        return;
    }
    auto round = std::make_shared<RoundInputs>();
    round->opening = openings_;
    round->local = std::move(*local);
    round->opponent = std::move(*opponent);
    round->surrender = *surrendered;
    round->life = *withLife;
    const std::string declarer = hooks.kuzoClickPlayer ? hooks.kuzoClickPlayer() : std::string();
    const std::string own = engine().require<engine::SettingsStore>().getText("playerName");
    round->localDeclared = !declarer.empty() && declarer == own;
    round->localIsPlayer1 = own == "player1";
    round_ = round;

    wordsToFetch = roundWords(round->local, round->opponent);
    round->answers.assign(wordsToFetch.size(), WordAnswer::unknown);
    d->clearRound();
    for (size_t i = 0; i < wordsToFetch.size(); ++i) startTask(fetchWord(i, round));
    if (wordsToFetch.empty()) sendOwnVerdict(*round);
}

engine::Task scorePage::fetchWord(size_t index, std::shared_ptr<RoundInputs> round) {
    const std::string word = wordsToFetch[index];
    double pause = firstRetryPause;
    for (int attempt = 1;; ++attempt) {
        words* d = dictionary();
        if (!d) co_return;
        engine::Completion<engine::WebResponse> request = d->requestWord(word);
        // Each try has its own limit, so that every retry fits in the score screen's time.
        const double deadline = engine().clock().realTime() + lookupSeconds;
        // A named awaiter: g++ 12 destroys a temporary of a co_await expression twice.
        engine::WaitAwaiter answeredOrLate = engine::waitUntil([this, request, deadline] {
            return request.ready() || engine().clock().realTime() >= deadline;
        });
        co_await answeredOrLate;
        engine::WebResponse answer =
            request.ready() ? request.value()
                            : engine::WebResponse{false, 0, {}, "no answer within the limit"};
        // An answer of an earlier opening has nothing to count in this one.
        if (round->opening != openings_) co_return;
        if (answer.ok) {
            const bool confirmed = d->storeAnswer(word, answer);
            totalFetchedWords += 1;
            countAnswer(index, confirmed ? WordAnswer::confirmed : WordAnswer::refused, *round);
            co_return;
        }
        // The failure's line is in the log; after the last try the word has no answer here
        // and the other phone's answer decides it.
        if (attempt >= lookupAttempts) {
            countAnswer(index, WordAnswer::unknown, *round);
            co_return;
        }
        co_await engine::waitRealtime(pause);
        pause *= 2;
        if (round->opening != openings_) co_return;
    }
}

void scorePage::countAnswer(size_t index, WordAnswer answer, RoundInputs& round) {
    if (index >= round.answers.size() || round.verdictSent) return;
    round.answers[index] = answer;
    round.answered += 1;
    if (round.answered >= static_cast<int>(round.answers.size())) sendOwnVerdict(round);
}

void scorePage::sendOwnVerdict(RoundInputs& round) {
    if (round.verdictSent) return;
    round.verdictSent = true;
    if (!hooks.sendVerdict) {
        // A table without a match (a test of this screen alone): its own answers decide.
        otherVerdict_ = {round.opening,
                         verdictText(inVerdictOrder(round.answers, round.local.groupSizes.size(),
                                                    round.localIsPlayer1))};
    } else {
        hooks.sendVerdict(round.opening,
                          verdictText(inVerdictOrder(round.answers, round.local.groupSizes.size(),
                                                     round.localIsPlayer1)));
    }
    settleWhenAgreed();
}

bool scorePage::waitingForVerdict() const {
    return round_ && round_->opening == openings_ && !evaluated_;
}

void scorePage::roundVerdictReceiver(int round, const std::string& answers) {
    if (otherVerdict_ && otherVerdict_->first == round) {
        engine::logWarn("scorePage: a second verdict for round " + std::to_string(round));
        return;
    }
    // Only this opening's round, or the next one: the other phone may have opened its
    // score screen first while this table still waited for its deal.
    if (round != openings_ && round != openings_ + 1) {
        engine::logWarn("scorePage: verdict for round " + std::to_string(round) +
                        " ignored in round " + std::to_string(openings_));
        return;
    }
    otherVerdict_ = {round, answers};
    settleWhenAgreed();
}

void scorePage::settleWhenAgreed() {
    RoundInputs* round = round_.get();
    if (!round || round->opening != openings_ || !round->verdictSent || evaluated_) return;
    if (!otherVerdict_ || otherVerdict_->first != round->opening) return;
    const size_t localWords = round->local.groupSizes.size();
    WordAnswers own = round->answers;
    WordAnswers theirs = own;
    auto decoded = decodeVerdict(otherVerdict_->second, own.size());
    if (decoded)
        theirs = inLocalOrder(*decoded, localWords, round->localIsPlayer1);
    else
        engine::logWarn("scorePage: the other phone's verdict does not fit this round's words");
    setBothCard(*round, mergeVerdicts(own, theirs));
}

void scorePage::setBothCard(const RoundInputs& round, const WordAnswers& answers) {
    if (evaluated_ || matchOver_) return;
    evaluated_ = true;
    ++evaluations_;
    words* d = dictionary();
    const LetterValues none;
    const LetterValues& values = d ? d->wordPt : none;
    const size_t localWords = round.local.groupSizes.size();
    const WordAnswers localAnswers(answers.begin(),
                                   answers.begin() + static_cast<long>(localWords));
    const WordAnswers oppAnswers(answers.begin() + static_cast<long>(localWords), answers.end());
    drawHand(round.local, localAnswers, playerCard, groupImg, true);
    drawHand(round.opponent, oppAnswers, oppCard, oppGroupImg, false);
    // The word buttons are new children of the screen: the popups stay drawn over them.
    for (const engine::Handle* popup : {&meaningPop, &winnerPop})
        if (*popup) (*popup)->setAsLastSibling();

    std::optional<SettledRound> settled =
        settleRound(round.local, round.opponent, answers, round.localDeclared, round.surrender,
                    round.life, values);
    RoundResult result;
    result.round = openings_;
    if (settled) {
        result.playerUnusedCard = playerUnusedCard = settled->playerUnusedCard;
        result.oppUnusedCard = oppUnusedCard = settled->oppUnusedCard;
        result.playerPts = settled->playerPts;
        result.oppPts = settled->oppPts;
    }
    transferPoints(round, settled, result);
    if (hooks.roundEvaluated) hooks.roundEvaluated(result);
    lastResult_ = std::move(result);
}

void scorePage::transferPoints(const RoundInputs& round, const std::optional<SettledRound>& settled,
                               RoundResult& result) {
    engine::SettingsStore& store = engine().require<engine::SettingsStore>();
    result.pointsAfter = store.getFloat("points");
    if (!settled) {
        // Neither dictionary answered for a word that decides the round: it is not
        // scored, on both phones alike.
        result.settled = false;
        engine::logWarn("scorePage: round " + std::to_string(round.opening) +
                        " is not scored: the dictionary gave no answer");
        showUnscored();
        return;
    }
    // The backend measures a match's reports from its 101, so that a report sent again
    // can never be taken for a new one.
    if (serverManager* s = backend(); s && !startReported_) {
        startReported_ = true;
        s->reportPoints(startingPoints);
    }
    result.transfer = settled->transfer;
    result.pointsAfter += result.transfer.change();
    openCoinPop(result.transfer.amount, result.transfer.win ? "win" : "lose");
    setText(reasonText, roundReason(result.transfer));
    result.matchEnd = matchEndFor(result.pointsAfter);
    if (result.matchEnd != MatchEnd::goesOn)
        return endMatch(result.matchEnd, result.pointsAfter, true, roundReason(result.transfer));
    store.setFloat("points", result.pointsAfter);
    if (serverManager* s = backend()) s->setScore();
}

void scorePage::showUnscored() {
    setActive(coinPop, true);
    setText(winLoseText, unscoredText);
    setText(coinText, "0");
    setText(reasonText, unscoredReason);
}

void scorePage::endMatch(MatchEnd end, float points, bool reportPoints, const std::string& reason) {
    matchOver_ = true;
    engine::SettingsStore& store = engine().require<engine::SettingsStore>();
    const bool won = end == MatchEnd::won;
    // The match's record in one write: its points, the counters and the uploads that
    // carry them, so that a crash right after leaves all of it or none.
    engine::SettingsStore::Entries record{
        {"points", points},
        {"gamePlayed", increasedCounter(store.getText("gamePlayed"))},
    };
    MatchEnding ending;
    ending.won = won;
    ending.points = points;
    ending.reason = reason;
    ending.rematchPossible = !opponentGone_;
    if (won) {
        record.emplace("gameWon", increasedCounter(store.getText("gameWon")));
        if (auto id = achievementIdForLevel(currentLevel(store))) {
            std::string text = updatedAchievementText(store.getText("achievement"), *id, 1,
                                                      store.getText("score"));
            engine::logInfo(text);
            ending.medals = earnedMedals(store.getText("achievement"), text, achievementLines());
            record.emplace("achievement", std::move(text));
        }
    }
    serverManager* s = backend();
    auto* queue = engine().service<account::UploadQueue>();
    if (s && queue) {
        std::string queued = store.getText(account::UploadQueue::storeKey);
        if (reportPoints) queued = account::UploadQueue::withUpload(queued, s->scoreUrl(points));
        queued = account::UploadQueue::withUpload(queued, s->collectablesUrl(record));
        record.emplace(account::UploadQueue::storeKey, std::move(queued));
    }
    store.setValues(record);
    if (s && !queue) {
        if (reportPoints) s->setScore();
        s->setCollectables();
    }
    showWinnerPop(std::move(ending));
}

void scorePage::updateAchievement(int id, float increment) {
    engine::SettingsStore& store = engine().require<engine::SettingsStore>();
    std::string text =
        updatedAchievementText(store.getText("achievement"), id, increment, store.getText("score"));
    store.setText("achievement", text);
    engine::logInfo(text);
    if (serverManager* s = backend()) s->setCollectables();
}

void scorePage::opponentLeft() {
    // A match decided by points stays decided: the other phone leaving the room is then
    // just its farewell.
    if (matchOver_) return;
    if (!object().activeSelf()) {
        endingShow_ = true;
        object().setActive(true);
    }
    // The stayer sees this win at once, never the result of a round before it.
    const float gained = allPoints - engine().require<engine::SettingsStore>().getFloat("points");
    setActive(coinPop, true);
    setText(winLoseText, "You Win");
    setText(coinText, "+" + common::formatNumber(std::max(0.0f, gained)));
    setText(reasonText, opponentLeftReason);
    // No round was evaluated: the points are not reported, only the match's record.
    opponentGone_ = true;
    endMatch(MatchEnd::won, allPoints, false, opponentLeftReason);
}

void scorePage::showWinnerPop(MatchEnding ending) {
    if (auto* popup = winnerPop ? winnerPop->get<quelmar::winnerPop>() : nullptr)
        popup->setEnding(std::move(ending));
    setText(nextRound, "");
    setActive(winnerPop, true);
}

bool scorePage::winnerShowing() const {
    return winnerPop && winnerPop->activeInHierarchy();
}

void scorePage::openCoinPop(float val, const std::string& wl) {
    setActive(coinPop, true);
    engine::playChildSound(coinPop, wl == "win" ? "roundWon" : "roundLost");
    if (wl == "win") {
        engine::SettingsStore& store = engine().require<engine::SettingsStore>();
        store.setText("roundWon", increasedCounter(store.getText("roundWon")));
        setText(winLoseText, "You Win");
        setText(coinText, "+" + common::formatNumber(val));
        return;
    }
    setText(winLoseText, "You Lost");
    setText(coinText, "-" + common::formatNumber(val));
}

void scorePage::drawHand(const DeclaredHand& hand, const WordAnswers& answers,
                         const std::vector<engine::Handle>& cards,
                         const std::vector<engine::Handle>& bars, bool local) {
    words* d = dictionary();
    for (int i = 0; i < declaredHandSize; ++i)
        if (auto* card = at(cards, i))
            if (auto* image = (*card)->get<engine::Image>())
                image->setPicture("card/Card_" + hand.codes[i]);

    int grouped = 0;
    const auto groups = groupsOf(hand);
    for (size_t k = 0; k < groups.size(); ++k) {
        const HandGroup& group = groups[k];
        grouped = group.start + group.size;
        const float x = groupCentreX(group.start, group.size);
        const WordAnswer answer = k < answers.size() ? answers[k] : WordAnswer::unknown;
        const bool confirmed = answer == WordAnswer::confirmed;
        if (auto* bar = at(bars, static_cast<int>(k))) {
            tweens().moveLocalX(**bar, x, 0.3f);
            tweens().scaleX(**bar, static_cast<float>(group.size), 0.3f).delay(0.3f);
            tintBar(**bar, confirmed                       ? confirmedColor
                           : answer == WordAnswer::unknown ? unknownColor
                                                           : unconfirmedColor);
            (*bar)->setActive(true);
        }
        // A word only the other phone's dictionary confirmed has no meaning here.
        if (confirmed && meaningBtn && d && d->CheckWord(group.word)) {
            engine::GameObject& button = meaningBtn->cloneInto(object());
            button.setName(group.word);
            button.setLocalPosition(
                {x, local ? meaningBtn->localPosition().y : opponentWordButtonY, 0});
            engine::Handle self(&button);
            if (auto* b = button.get<engine::Button>())
                b->onClick = [this, self] {
                    if (self) getMeaning(*self);
                };
            if (auto* label = button.get<engine::TextLabel>()) label->text = group.word;
            button.setActive(true);
            wordButtons_.push_back(self);
            continue;
        }
        if (confirmed) continue;
        for (int i = group.start; i < grouped; ++i)
            if (auto* card = at(cards, i)) showMask(*card, true);
    }
    for (int i = grouped; i < declaredHandSize; ++i)
        if (auto* card = at(cards, i)) showMask(*card, true);
}

void scorePage::removeWordButtons() {
    for (const engine::Handle& button : wordButtons_)
        if (button) button->destroy();
    wordButtons_.clear();
}

void scorePage::getMeaning(const engine::GameObject& objName) {
    words* d = dictionary();
    const std::string& w = objName.name();
    if (!d || !d->CheckWord(w)) return;
    setActive(meaningPop, true);
    auto* popup = meaningPop ? meaningPop->get<quelmar::meaningPop>() : nullptr;
    if (!popup) return;
    auto type = d->fetchedWordType.find(w + "Type");
    popup->setWord(w, type == d->fetchedWordType.end() ? std::string() : type->second,
                   d->fetchedWords.at(w));
}

}  // namespace card::kuzo::quelmar

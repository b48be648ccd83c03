#include "scoring/score_page.h"

#include "account/server_manager.h"
#include "common/text.h"
#include "platform/components.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/settings_store.h"
#include "platform/tween.h"
#include "scoring/record_rules.h"
#include "scoring/round_ads.h"
#include "scoring/score_panels.h"
#include "scoring/word_rules.h"
#include "scoring/words.h"

namespace card::kuzo::quelmar {
namespace {

constexpr const char* maskName = "specialMask";
constexpr float opponentButtonY = 212;
constexpr engine::Color confirmedColor{0, 1, 0, 1};
constexpr engine::Color unconfirmedColor{1, 0, 0, 1};

void setText(const engine::Handle& label, const std::string& text) {
    if (!label) return;
    if (auto* l = label->get<engine::TextLabel>()) l->text = text;
}

void setActive(const engine::Handle& object, bool active) {
    if (object) object->setActive(active);
}

void showMask(const engine::Handle& card, bool shown) {
    if (!card) return;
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
    startTask(setRestart());
    for (const auto& bar : groupImg) setActive(bar, false);
    for (const auto& bar : oppGroupImg) setActive(bar, false);
    // The buttons of the last round name words that are no longer in the cache.
    removeWordButtons();

    store.setText("roundPlayed", increasedCounter(store.getText("roundPlayed")));
    const float round = store.getFloat("currentRound");
    setText(levelText, "Level " + common::formatNumber(store.getFloat("currentLevel")));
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
        if (roundTime <= 0) break;
        setText(nextRound, countdownText(roundTime));
    }
    // Once the match is decided the winner popup owns the screen: closing it here would
    // cut its farewell short and leave the phone in the room.
    if (matchOver_) co_return;
    object().setActive(false);
    if (hooks.dealCard)
        hooks.dealCard();
    else
        engine::logWarn("scorePage: the next deal is not bound (dealCard)");
    showInter(engine());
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

    wordsToFetch = roundWords(round->local, round->opponent);
    d->clearRound();
    for (const std::string& word : wordsToFetch) startTask(fetchWord(word, round));
    if (wordsToFetch.empty()) setBothCard(*round);
}

engine::Task scorePage::fetchWord(std::string word, std::shared_ptr<const RoundInputs> round) {
    words* d = dictionary();
    if (!d) co_return;
    engine::WebResponse answer = co_await d->requestWord(word);
    countAnswer(word, answer, *round);
}

void scorePage::countAnswer(const std::string& word, const engine::WebResponse& answer,
                            const RoundInputs& round) {
    // An answer of an earlier opening has nothing to count in this one.
    if (round.opening != openings_ || evaluated_) return;
    // A failure is not counted (its line is in the log): the round stays unevaluated.
    if (!answer.ok) return;
    words* d = dictionary();
    if (!d) return;
    totalFetchedWords += 1;
    d->storeAnswer(word, answer);
    if (totalFetchedWords >= static_cast<float>(wordsToFetch.size())) setBothCard(round);
}

void scorePage::setBothCard(const RoundInputs& round) {
    if (evaluated_ || matchOver_) return;
    evaluated_ = true;
    ++evaluations_;
    words* d = dictionary();
    auto isConfirmed = [d](const std::string& w) { return d && d->CheckWord(w); };

    drawHand(round.local, playerCard, groupImg, true);
    drawHand(round.opponent, oppCard, oppGroupImg, false);
    RoundResult result;
    result.round = openings_;
    result.playerUnusedCard = playerUnusedCard = unusedCards(round.local, isConfirmed);
    result.oppUnusedCard = oppUnusedCard = unusedCards(round.opponent, isConfirmed);
    result.playerPts = calculatePoints(playerUnusedCard, d->wordPt);
    result.oppPts = calculatePoints(oppUnusedCard, d->wordPt);
    transferPoints(round, result);
    if (hooks.roundEvaluated) hooks.roundEvaluated(result);
    lastResult_ = std::move(result);
}

void scorePage::transferPoints(const RoundInputs& round, RoundResult& result) {
    engine::SettingsStore& store = engine().require<engine::SettingsStore>();
    result.transfer = pointTransfer(round.localDeclared, round.surrender, round.life,
                                    result.playerPts, result.oppPts);
    result.pointsAfter = store.getFloat("points") + result.transfer.change();
    store.setFloat("points", result.pointsAfter);
    openCoinPop(result.transfer.amount, result.transfer.win ? "win" : "lose");
    result.matchEnd = matchEndFor(result.pointsAfter);
    if (result.matchEnd != MatchEnd::goesOn) endMatch(result.matchEnd);
    if (serverManager* s = backend()) s->setScore();
}

void scorePage::endMatch(MatchEnd end) {
    engine::SettingsStore& store = engine().require<engine::SettingsStore>();
    matchOver_ = true;
    showWinnerPop();
    store.setText("gamePlayed", increasedCounter(store.getText("gamePlayed")));
    if (end != MatchEnd::won) return;
    store.setText("gameWon", increasedCounter(store.getText("gameWon")));
    if (auto id = achievementIdForLevel(store.getFloat("currentLevel"))) updateAchievement(*id, 1);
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
    matchOver_ = true;
    engine::SettingsStore& store = engine().require<engine::SettingsStore>();
    store.setFloat("points", allPoints);
    if (!object().activeSelf()) {
        endingShow_ = true;
        object().setActive(true);
    }
    showWinnerPop();
    store.setText("gamePlayed", increasedCounter(store.getText("gamePlayed")));
    store.setText("gameWon", increasedCounter(store.getText("gameWon")));
    if (auto id = achievementIdForLevel(store.getFloat("currentLevel"))) updateAchievement(*id, 1);
}

void scorePage::showWinnerPop() {
    setActive(winnerPop, true);
}

bool scorePage::winnerShowing() const {
    return winnerPop && winnerPop->activeInHierarchy();
}

void scorePage::openCoinPop(float val, const std::string& wl) {
    setActive(coinPop, true);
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

void scorePage::drawHand(const DeclaredHand& hand, const std::vector<engine::Handle>& cards,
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
        const bool confirmed = d && d->CheckWord(group.word);
        if (auto* bar = at(bars, static_cast<int>(k))) {
            tweens().moveLocalX(**bar, x, 0.3f);
            tweens().scaleX(**bar, static_cast<float>(group.size), 0.3f).delay(0.3f);
            tintBar(**bar, confirmed ? confirmedColor : unconfirmedColor);
            (*bar)->setActive(true);
        }
        if (confirmed && meaningBtn) {
            engine::GameObject& button = meaningBtn->cloneInto(object());
            button.setName(group.word);
            button.setLocalPosition(
                {x, local ? meaningBtn->localPosition().y : opponentButtonY, 0});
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

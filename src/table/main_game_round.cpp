// The round's end on the table: the declaration and the surrender, the exchange of the two
// hands, the hand-over to the score screen, the reset between rounds and the standing
// labels.
//
// The exchange (declaration_exchange.h): a phone sends its payload once per round, by
// declaring, surrendering or answering, and stops changing its hand. The other phone's
// card moves are applied until its payload arrives (a phone sends nothing after its
// payload, and each phone's calls arrive in the order it sent them), so both tables hold
// the same deck and pile when the round closes. The declarer is the sender of the first
// payload in the room's order, seen alike by both phones; the turn then goes to the
// declarer on both, and its running turn ring passes the turn on before the next deal,
// so the next round starts with the other player.
#include <algorithm>
#include <cassert>

#include "common/text.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "platform/settings_store.h"
#include "platform/tween.h"
#include "scoring/current_level.h"
#include "scoring/record_rules.h"
#include "scoring/round_rules.h"
#include "table/main_game.h"

namespace card::kuzo::quelmar {
namespace {

void setLabel(const engine::Handle& h, const std::string& text) {
    engine::setLabelText(h, text);
}

bool namedWith(const engine::GameObject& o, std::string_view prefix) {
    return o.name().rfind(prefix, 0) == 0;
}

}  // namespace

// ----- queries -----

bool mainGame::roundInPlay() const {
    return dealShown() && !exchange_.complete() && !opponentGone_;
}

bool mainGame::handFacesShown() const {
    for (int i = 0; i < declaredHandSize; ++i) {
        engine::GameObject* card = handCard(i);
        if (!card || codeOf(*card).empty()) return false;
    }
    return true;
}

std::string mainGame::handCodeAt(int position) const {
    engine::GameObject* card = handCard(position);
    std::string code = card ? codeOf(*card) : std::string();
    // Before the deal's faces are turned the cards lie in the dealt order.
    if (code.empty() && position < static_cast<int>(playerLetter.size()))
        code = playerLetter[static_cast<size_t>(position)];
    return code;
}

bool mainGame::canDeclare() const {
    return isLocalTurn() && playerCardNum == 10 && !kuzoClickedBool && roundInPlay() &&
           handFacesShown();
}

bool mainGame::canSurrender() const {
    return !kuzoClickedBool && roundInPlay() && handFacesShown();
}

// ----- sending -----

void mainGame::declareKuzo() {
    if (!canDeclare()) return;
    kuzoClicked(true);
    updateWhoClicked();
}

void mainGame::surrenderGame() {
    // A surrender after this phone's payload changes nothing: the room's order of the
    // payloads has decided the declarer already.
    if (!canSurrender()) return;
    surrenderState = trueFlag;
    kuzoClickPlayer = ownRole();
    kuzoClicked(false);
}

void mainGame::updateWhoClicked() {
    // Provisional: the exchange names the declarer once the room's order is known.
    if (exchange_.hasSent() && !exchange_.hasReceived()) kuzoClickPlayer = ownRole();
}

bool mainGame::buildPayload(bool answering) {
    CodeList codes;
    for (int i = 0; i < declaredHandSize; ++i) {
        std::string code = handCodeAt(i);
        if (code.empty()) {
            engine::logWarn("declaration not sent: hand position " + std::to_string(i) +
                            " shows no card");
            return false;
        }
        codes.push_back(std::move(code));
    }
    std::vector<int> sizes = declaredGroupSizes(groupPositions());
    if (!answering) {
        // The life flag of a declaration says that group 0 is a life as it travels.
        const float lifeLength = currentLevel(settings());
        const bool life = lifeSetNew == trueFlag && !sizes.empty() &&
                          static_cast<float>(sizes.front()) == lifeLength;
        lifeSetNew = life ? trueFlag : falseFlag;
    }
    playerScoreWord = handCodesText(codes);
    playerScorePos = groupSizesDigits(sizes);
    if (!isSoundDeclaration({playerScoreWord, playerScorePos, surrenderState, lifeSetNew})) {
        engine::logWarn("declaration not sent: the payload does not decode");
        return false;
    }
    return true;
}

void mainGame::kuzoClicked(bool showOrNot) {
    if (kuzoClickedBool) return;
    const bool answering = exchange_.hasReceived();
    if (!answering && !roundInPlay()) return;
    if (!buildPayload(answering)) return;
    if (showOrNot) kuzoAnimation();
    const DeclarationTexts payload{playerScoreWord, playerScorePos, surrenderState, lifeSetNew};
    send([&](MatchLink& l) {
        l.kuzoClicked(payload.cardList, payload.cardPos, payload.surrender, payload.life);
    });
    exchange_.recordSent(payload, ownRole());
    kuzoClickedBool = true;
    setInteractable(kuzoButton, false);
    hideAllDropControls();
}

void mainGame::kuzoAnimation() {
    auto& tw = tweens();
    if (engine::GameObject* tenth = handCard(9)) {
        tw.scale(*tenth, {2.8f, 2.8f, 1}, 0.3f);
        tw.moveLocal(*tenth, {0, 0, 0}, 0.3f);
        tw.moveLocal(*tenth, {70, 80, 0}, 0.15f).delay(0.5f);
        tw.scale(*tenth, {0.7f, 0.7f, 0.7f}, 0.15f).delay(0.5f);
    }
    for (const engine::Handle* h : {&discardPile, &closedCardPile}) {
        if (!*h) continue;
        const engine::Vec3 rest = (*h)->localScale();
        tw.scale(**h, {1.2f, 1.2f, 1}, 0.1f).delay(0.65f);
        tw.scale(**h, rest, 0.1f).delay(0.75f);
    }
}

// ----- receiving -----

void mainGame::oppKuzoClick(const DeclarationTexts& payload) {
    assert(isSoundDeclaration(payload) && "a declaration reached the table undecoded");
    if (opponentGone_) return;
    // Disallow a second payload in one round, and any once the round has closed.
    if (exchange_.hasReceived()) {
        engine::logWarn("declaration refused: the other hand of this round is here already");
        return;
    }
    if (!dealLaidOut_) {
        if (holdsDeclaration()) {
            engine::logWarn("declaration refused: one waits for the deal already");
            return;
        }
        heldCalls_.push_back(payload);
        return;
    }
    takeDeclaration(payload);
}

void mainGame::takeDeclaration(const DeclarationTexts& payload) {
    exchange_.recordReceived(payload, otherRole(ownRole()));
    if (!exchange_.hasSent()) {
        // The answer carries this hand with the declarer's flags.
        surrenderState = exchange_.declaration().surrender;
        lifeSetNew = exchange_.declaration().life;
        kuzoClicked(false);
    }
    if (exchange_.complete() && !handedOver_) completeExchange();
}

void mainGame::kuzoClickEcho(const DeclarationTexts& payload) {
    if (!exchange_.recordOwnCopy(payload)) return;
    if (exchange_.complete() && !handedOver_) completeExchange();
}

void mainGame::completeExchange() {
    handedOver_ = true;
    const std::string own = ownRole();
    const DeclarationTexts& declaration = exchange_.declaration();
    surrenderState = declaration.surrender;
    kuzoClickPlayer = exchange_.declarer() == own ? own : std::string();
    settings().setText("currentPlayer", exchange_.declarer());
    calculatePlayerTime();
    if (scorePage) scorePage->setActive(true);
    CodeList myword = decodeHandCodes(exchange_.sent().cardList).value_or(CodeList{});
    CodeList theirs = decodeHandCodes(exchange_.received().cardList).value_or(CodeList{});
    if (!roundEnd.getAllWordInfo) {
        engine::logInfo("the round is over; this table has no score screen to evaluate it");
        return;
    }
    roundEnd.getAllWordInfo(theirs, exchange_.received().cardPos, myword, exchange_.sent().cardPos,
                            declaration.surrender, declaration.life);
}

// ----- the end of the match, the reset, the standing -----

void mainGame::opponentLeft() {
    if (opponentGone_) return;
    opponentGone_ = true;
    if (roundEnd.opponentLeft) return roundEnd.opponentLeft();
    engine::logInfo("the opponent has left the room");
}

void mainGame::restartRound() {
    // Only a closed round is cleared: a reset in the middle of play would fork the tables.
    if (!exchange_.complete()) {
        engine::logWarn("round restart refused: the round's exchange is not complete");
        return;
    }
    playerCardNum = 0;
    totalCardSelected = 0;
    oppCardNum = 0;
    currentCardReceiver = 0;
    discardNumber = 0;
    cardDeck.clear();
    playerLetter.clear();
    selectedCard.clear();
    allGroup.clear();
    specialSelected = false;
    kuzoClickedBool = false;
    // The last round's turn is over; the next one's starts with its deal.
    turnStartedAt_ = -1;
    lifeSetNew = falseFlag;
    playerScoreWord.clear();
    playerScorePos.clear();
    kuzoClickPlayer.clear();
    exchange_.reset();
    handedOver_ = false;
    // The next deal is not on the table yet: the other phone's first moves wait for it.
    dealLaidOut_ = false;
    heldCalls_.clear();
    setCardDeck();
    hideGroupMarkers();
    if (lifeImg) lifeImg->setActive(false);
    setInteractable(kuzoButton, false);
    setInteractable(groupBtn, false);
    setInteractable(lifeBtn, false);
    clearTable();
    if (ownRole() == player2Role) send([](MatchLink& l) { l.restartLevel(); });
}

void mainGame::clearTable() {
    auto removeChildren = [](const engine::Handle& container, std::string_view prefix) {
        std::vector<engine::GameObject*> doomed;
        for (const auto& child : container->children())
            if (namedWith(*child, prefix)) doomed.push_back(child.get());
        for (engine::GameObject* child : doomed) child->destroy();
    };
    removeChildren(playerCardCont, "play");
    removeChildren(oppCardCont, "");
    // The pile's own slot stays; only its cards go.
    removeChildren(discardPile, "discard");
}

void mainGame::showNames(const std::string& own, const std::string& opponent) {
    if (playerNameText) setLabel(playerNameText, own);
    if (oppNameText) setLabel(oppNameText, opponent);
}

void mainGame::updatePoint() {
    StandingLabels labels = standingLabels(settings().getFloat("points"));
    setLabel(playerCoin, labels.playerCoin);
    setLabel(playerKuzo, labels.playerKuzo);
    setLabel(oppCoin, labels.oppCoin);
    setLabel(oppKuzo, labels.oppKuzo);
}

}  // namespace card::kuzo::quelmar

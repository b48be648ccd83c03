#include "match/launcher.h"

#include "common/text.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/settings_store.h"
#include "table/card_rules.h"
#include "table/main_game.h"

namespace card::kuzo::quelmar {

mainGame* Launcher::table() const {
    return mainGamePrnt ? mainGamePrnt->get<mainGame>() : nullptr;
}

engine::RoomService* Launcher::rooms() const {
    return engine().service<engine::RoomService>();
}

engine::SettingsStore& Launcher::settings() const {
    return engine().require<engine::SettingsStore>();
}

// ----- sending -----

void Launcher::send(const std::string& name, std::vector<std::string> args) {
    engine::RoomService* r = rooms();
    if (!r || !r->inRoom()) {
        engine::logWarn("not in a room; " + name + " is not sent");
        return;
    }
    if (!r->sendCall(name, args)) engine::logWarn("the room service refused to send " + name);
}

std::string Launcher::senderRole(const char* call, const std::string& whichPlayer) const {
    std::string own = settings().getText("playerName");
    if (whichPlayer != own)
        engine::logInfo(std::string(call) + " sent outside the own turn; it carries " + own);
    return own;
}

void Launcher::pullFromDiscard(const std::string& whichPlayer) {
    send("pullDiscard", {senderRole("pullDiscard", whichPlayer)});
}

void Launcher::pullFromDeck(const std::string& spriteName, const std::string& whichPlayer) {
    send("pullFromDeckReceiver", {spriteName, senderRole("pullFromDeckReceiver", whichPlayer)});
}

void Launcher::dropCardSender(const std::string& spriteName, const std::string& whichPlayer) {
    send("dropCardReceiver", {spriteName, senderRole("dropCardReceiver", whichPlayer)});
}

void Launcher::kuzoClicked(const std::string& cardString, const std::string& cardPos,
                           const std::string& surrender1, const std::string& life) {
    const std::string holder = settings().getText("currentPlayer");
    send("kuzoClickedReceiver",
         {cardString, cardPos, senderRole("kuzoClickedReceiver", holder), surrender1, life});
}

void Launcher::restartLevel() {
    mainGame* t = table();
    if (!t) return;
    t->createPlayerCard();
    if (t->playerLetter.size() != static_cast<size_t>(dealEntryCount)) return;
    send("restartReceiver", {joinCodes(t->playerLetter)});
}

void Launcher::roundVerdictSender(int round, const std::string& answers) {
    send("roundVerdict", {std::to_string(round), settings().getText("playerName"), answers});
}

void Launcher::sendVal() {
    engine::RoomService* r = rooms();
    send("ChatMessage", {r ? r->nickname() : std::string(), "kkkk"});
}

std::string Launcher::ownPictureUrl() const {
    std::string url = settings().getText("picUrl", "noUrl");
    return url.empty() ? "noUrl" : url;
}

void Launcher::onCall(const std::string& name, const std::vector<std::string>& args, int) {
    receiveCall(name, args);
}

// ----- the edge -----

bool Launcher::receiveCall(const std::string& name, const std::vector<std::string>& args) {
    CallCheck check = checkCall(name, args);
    if (!check.call) {
        engine::logWarn("call refused: " + check.reason);
        return false;
    }
    if (!table()) {
        engine::logWarn("call refused: no table on this screen");
        return false;
    }
    // A phone without a role is not in a match: nothing but a chat line applies to it.
    if (check.call->kind != CallKind::ChatMessage && !isRole(settings().getText("playerName"))) {
        engine::logWarn("call refused: this phone has no role");
        return false;
    }
    return dispatch(*check.call);
}

bool Launcher::dispatch(const CheckedCall& call) {
    const auto& a = call.args;
    switch (call.kind) {
        case CallKind::setPlayerName:
            setPlayerName(a[0], a[1], a[2], a[3], a[4]);
            return true;
        case CallKind::restartReceiver:
            restartReceiver(a[0]);
            return true;
        case CallKind::pullDiscard:
            pullDiscard(a[0]);
            return true;
        case CallKind::dropCardReceiver:
            dropCardReceiver(a[0], a[1]);
            return true;
        case CallKind::pullFromDeckReceiver:
            pullFromDeckReceiver(a[0], a[1]);
            return true;
        case CallKind::kuzoClickedReceiver:
            kuzoClickedReceiver(a[0], a[1], a[2], a[3], a[4]);
            return true;
        case CallKind::ChatMessage:
            ChatMessage(a[0], a[1]);
            return true;
        case CallKind::roundVerdict:
            roundVerdict(a[0], a[1], a[2]);
            return true;
    }
    return false;
}

bool Launcher::acceptMove(const char* call, const std::string& whichPlayer) {
    // Every call reaches its sender too: the own copy is already on this table.
    if (whichPlayer == settings().getText("playerName")) return false;
    // The opponent moves only on its turn; anything else would fork the two tables.
    if (table()->turnHolder() != whichPlayer) {
        engine::logWarn(std::string(call) + " refused: " + whichPlayer + " does not hold the turn");
        return false;
    }
    return true;
}

// ----- handlers -----

void Launcher::setPlayerName(const std::string& player1Name, const std::string& player2Name,
                             const std::string& cardString, const std::string& url,
                             const std::string& receiver) {
    const std::string own = settings().getText("playerName");
    const bool addressed = receiver == own;
    if (addressed && handshakeDone_) {
        engine::logWarn("setPlayerName refused: this match has been dealt already");
    } else if (addressed && own == player1Role) {
        if (table()->multiSetCard(cardString)) {
            handshakeDone_ = true;
            send("setPlayerName",
                 {player1Name, player2Name, cardString, ownPictureUrl(), player2Role});
            showPlayers(player1Name, player2Name, url);
        }
    } else if (addressed && own == player2Role) {
        if (table()->multiSetCard(cardString)) {
            handshakeDone_ = true;
            showPlayers(player2Name, player1Name, url);
        }
    }
    if (matchScreen.setInfoText) matchScreen.setInfoText("setPlayerName");
}

void Launcher::showPlayers(const std::string& first, const std::string& second,
                           const std::string& url) {
    if (!seated_ && matchScreen.updatePlayerName)
        return matchScreen.updatePlayerName(first, second, url);
    if (matchScreen.setPlayerNames) matchScreen.setPlayerNames(first, second);
    if (matchScreen.skipIntro) matchScreen.skipIntro();
    table()->dealCard();
}

void Launcher::restartReceiver(const std::string& cardString) {
    mainGame* t = table();
    if (settings().getText("playerName") == player1Role) t->restartRound();
    t->multiSetCard(cardString);
}

void Launcher::pullDiscard(const std::string& whichPlayer) {
    if (!acceptMove("pullDiscard", whichPlayer)) return;
    table()->oppPullDiscard();
}

void Launcher::dropCardReceiver(const std::string& spriteName, const std::string& whichPlayer) {
    if (!acceptMove("dropCardReceiver", whichPlayer)) return;
    table()->oppDropCard(spriteName);
}

void Launcher::pullFromDeckReceiver(const std::string& cardName, const std::string& whichPlayer) {
    if (!acceptMove("pullFromDeckReceiver", whichPlayer)) return;
    table()->oppPullFromDeck(cardName);
}

void Launcher::kuzoClickedReceiver(const std::string& cardList, const std::string& cardPos,
                                   const std::string& whichPlayer, const std::string& surrenderVal,
                                   const std::string& life) {
    // A declaration may come outside the sender's turn (a surrender). The own copy tells
    // the table where its payload stands in the room's order, which names the declarer.
    if (whichPlayer == settings().getText("playerName"))
        return table()->kuzoClickEcho(cardList, cardPos, surrenderVal, life);
    table()->oppKuzoClick(cardList, cardPos, surrenderVal, life);
}

void Launcher::roundVerdict(const std::string& round, const std::string& whichPlayer,
                            const std::string& answers) {
    // The own copy: this phone holds its own answers already.
    if (whichPlayer == settings().getText("playerName")) return;
    if (!verdictReceived) {
        engine::logWarn("roundVerdict: no score screen to take it");
        return;
    }
    verdictReceived(std::stoi(round), answers);
}

void Launcher::ChatMessage(const std::string& a, const std::string& b) {
    engine::logInfo("chat: " + a + " " + b);
}

}  // namespace card::kuzo::quelmar

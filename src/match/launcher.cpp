#include "match/launcher.h"

#include <cassert>
#include <variant>

#include "common/text.h"
#include "match/status_lines.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/settings_store.h"
#include "table/card_rules.h"
#include "table/main_game.h"

namespace card::kuzo::quelmar {
namespace {

// One handler per alternative of a variant, picked by std::visit.
template <class... Handler>
struct Overloaded : Handler... {
    using Handler::operator()...;
};
// Spelled out for clang 14, which does not deduce an aggregate's arguments by itself.
template <class... Handler>
Overloaded(Handler...) -> Overloaded<Handler...>;

}  // namespace

mainGame& Launcher::table() const {
    mainGame* t = mainGamePrnt ? mainGamePrnt->get<mainGame>() : nullptr;
    assert(t && "the Launcher's scene has no table (mainGamePrnt)");
    return *t;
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
    if (std::optional<Deal> deal = table().createPlayerCard())
        send("restartReceiver", {deal->text()});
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
    RemoteCallDecoding decoded = decodeRemoteCall(name, args);
    if (!decoded.call) {
        engine::logWarn("call refused: " + decoded.reason);
        return false;
    }
    // A phone without a role is not in a match: nothing but a chat line applies to it.
    const bool chat = std::holds_alternative<ChatMessageCall>(*decoded.call);
    if (!chat && !isRole(settings().getText("playerName"))) {
        engine::logWarn("call refused: this phone has no role");
        return false;
    }
    std::visit(Overloaded{
                   [this](const SetPlayerNameCall& c) { setPlayerName(c); },
                   [this](const RestartReceiverCall& c) { restartReceiver(c); },
                   [this](const PullDiscardCall& c) { pullDiscard(c); },
                   [this](const DropCardReceiverCall& c) { dropCardReceiver(c); },
                   [this](const PullFromDeckReceiverCall& c) { pullFromDeckReceiver(c); },
                   [this](const KuzoClickedReceiverCall& c) { kuzoClickedReceiver(c); },
                   [this](const ChatMessageCall& c) { ChatMessage(c); },
                   [this](const RoundVerdictCall& c) { roundVerdict(c); },
                   [this](const RematchCall& c) { rematch(c); },
                   [this](const RematchReadyCall& c) { rematchReady(c); },
               },
               *decoded.call);
    return true;
}

bool Launcher::acceptMove(const char* call, const std::string& whichPlayer) {
    // Every call reaches its sender too: the own copy is already on this table.
    if (whichPlayer == settings().getText("playerName")) return false;
    // The opponent moves only on its turn; anything else would fork the two tables.
    if (table().turnHolder() != whichPlayer) {
        engine::logWarn(std::string(call) + " refused: " + whichPlayer + " does not hold the turn");
        return false;
    }
    return true;
}

// ----- handlers -----

void Launcher::setPlayerName(const SetPlayerNameCall& call) {
    const std::string own = settings().getText("playerName");
    const bool addressed = call.receiver == own;
    if (addressed && handshakeDone_) {
        engine::logWarn("setPlayerName refused: this match has been dealt already");
    } else if (addressed && own == player1Role) {
        if (table().multiSetCard(call.cardString)) {
            handshakeDone_ = true;
            send("setPlayerName", {call.player1Name, call.player2Name, call.cardString.text(),
                                   ownPictureUrl(), player2Role});
            showPlayers(call.player1Name, call.player2Name, call.url);
        }
    } else if (addressed && own == player2Role) {
        if (table().multiSetCard(call.cardString)) {
            handshakeDone_ = true;
            showPlayers(call.player2Name, call.player1Name, call.url);
        }
    }
    if (matchScreen.setInfoText) matchScreen.setInfoText("setPlayerName");
}

void Launcher::showPlayers(const std::string& first, const std::string& second,
                           const std::string& url) {
    table().showNames(shownName(first), shownName(second));
    if (!seated_ && matchScreen.updatePlayerName)
        return matchScreen.updatePlayerName(first, second, url);
    if (matchScreen.setPlayerNames) matchScreen.setPlayerNames(first, second);
    if (matchScreen.skipIntro) matchScreen.skipIntro();
    table().dealCard();
}

void Launcher::restartReceiver(const RestartReceiverCall& call) {
    mainGame& t = table();
    if (settings().getText("playerName") == player1Role) t.restartRound();
    t.multiSetCard(call.cardString);
}

void Launcher::pullDiscard(const PullDiscardCall& call) {
    if (!acceptMove("pullDiscard", call.whichPlayer)) return;
    table().oppPullDiscard();
}

void Launcher::dropCardReceiver(const DropCardReceiverCall& call) {
    if (!acceptMove("dropCardReceiver", call.whichPlayer)) return;
    table().oppDropCard(call.spriteName);
}

void Launcher::pullFromDeckReceiver(const PullFromDeckReceiverCall& call) {
    if (!acceptMove("pullFromDeckReceiver", call.whichPlayer)) return;
    table().oppPullFromDeck(call.cardName);
}

void Launcher::kuzoClickedReceiver(const KuzoClickedReceiverCall& call) {
    // A declaration may come outside the sender's turn (a surrender). The own copy tells
    // the table where its payload stands in the room's order, which names the declarer.
    if (call.whichPlayer == settings().getText("playerName"))
        return table().kuzoClickEcho(call.payload);
    table().oppKuzoClick(call.payload);
}

void Launcher::roundVerdict(const RoundVerdictCall& call) {
    // The own copy: this phone holds its own answers already.
    if (call.whichPlayer == settings().getText("playerName")) return;
    if (!verdictReceived) {
        engine::logWarn("roundVerdict: no score screen to take it");
        return;
    }
    verdictReceived(call.round, call.answers);
}

// ----- the rematch -----

void Launcher::askRematch() {
    if (rematchSeen_.ownAsked || rematchStarting_ || leaving_) return;
    // Only a decided match has a rematch.
    if (!matchDecided || !matchDecided()) return;
    rematchSeen_.ownAsked = true;
    send("rematch", {settings().getText("playerName"), "ask"});
}

void Launcher::declineRematch() {
    leaveAfterMatch();
    backToLevels();
}

void Launcher::rematch(const RematchCall& call) {
    // An ask may come before this phone's own score screen has decided the match: it is
    // kept, and the end screen shows it once it opens.
    if (call.whichPlayer == settings().getText("playerName")) {
        // The own copy: the ask stands in the room's order of calls.
        if (call.ask && rematchSeen_.ownAsked) ownAskEchoed_ = true;
    } else if (call.ask) {
        rematchSeen_.otherAsked = true;
    } else {
        rematchSeen_.otherDeclined = true;
    }
    if (ownAskEchoed_ && rematchSeen_.otherAsked && !rematchSeen_.otherDeclined) startRematch();
}

void Launcher::startRematch() {
    engine::RoomService* r = rooms();
    if (rematchStarting_ || leaving_ || !r || !r->inRoom()) return;
    rematchStarting_ = true;
    engine::logInfo("rematch in room " + r->roomName());
    settings().setValues({{rematchRoomKey, r->roomName()},
                          {rematchSeatedKey, std::string(seated_ ? "true" : "false")}});
    // Everything of the first match goes with its scene; the room and the roles stay.
    engine().openScene("mainGame");
}

RematchSeen Launcher::rematchSeen() const {
    RematchSeen seen = rematchSeen_;
    engine::RoomService* r = rooms();
    // A phone out of the service is alone in no room: its own connection went, not the
    // opponent.
    seen.ownConnectionLost = connectionLost_;
    seen.otherLeft = !connectionLost_ && (!r || !r->inRoom() || r->playerCount() < 2);
    return seen;
}

void Launcher::takeRematchSeat() {
    engine::SettingsStore& store = settings();
    const std::string room = store.getText(rematchRoomKey);
    if (room.empty()) return;
    const bool seated = store.getText(rematchSeatedKey) == "true";
    store.deleteKey(rematchRoomKey);
    store.deleteKey(rematchSeatedKey);
    engine::RoomService* r = rooms();
    // Left over from a program that stopped before its rematch began: this scene is an
    // ordinary match.
    if (!r || !r->inRoom() || r->roomName() != room) {
        engine::logWarn("no rematch: this phone is no longer in room " + room);
        return;
    }
    rematch_ = true;
    matchRoom_ = room;
    seated_ = seated;
    seatRoom_ = seated ? room : std::string();
    matchmaking_ = !seated;
    everConnected_ = true;
    // The same roles as in the first match: the creator moves first again.
    store.setText("currentPlayer", player1Role);
    if (r->playerCount() < 2) {
        leaveWithNotice("Opponent left", "Your opponent left before the rematch began.");
        return;
    }
    send("rematchReady", {store.getText("playerName")});
    startTask(rematchDealWait());
}

void Launcher::rematchReady(const RematchReadyCall& call) {
    const std::string own = settings().getText("playerName");
    // Only the rematch's own table, once, before it is dealt.
    if (call.whichPlayer == own || !rematch_ || handshakeDone_ || leaving_) return;
    if (own == player1Role) {
        // The joiner's table is up, possibly before this one said so: say it again.
        if (readyAnswered_) return;
        readyAnswered_ = true;
        send("rematchReady", {own});
        return;
    }
    // The joiner deals, as in the first match, once the creator's table can take it.
    if (!table().playerLetter.empty()) return;
    startHandshake();
}

engine::Task Launcher::rematchDealWait() {
    co_await engine::wait(handshakeSeconds);
    if (handshakeDone_ || leaving_) co_return;
    leaveWithNotice("Opponent not answering", "The rematch did not start in time.");
}

void Launcher::ChatMessage(const ChatMessageCall& call) {
    engine::logInfo("chat: " + call.a + " " + call.b);
}

}  // namespace card::kuzo::quelmar

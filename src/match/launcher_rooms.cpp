// Launcher's matchmaking and room lifecycle: connecting, finding or creating the room,
// waiting for the opponent, noticing that it left, and leaving. The calls of a running
// match are in launcher.cpp.
//
// Every phone starts as "player2" and joins: the personal room named in "personalGame",
// or the oldest open room of its level. A phone that finds none creates it and becomes
// "player1"; it learns of its opponent only from the opponent's "setPlayerName".
#include <cassert>

#include "common/text.h"
#include "match/computer_offer.h"
#include "match/launcher.h"
#include "match/status_lines.h"
#include "platform/client_config.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/settings_store.h"
#include "scoring/current_level.h"
#include "table/card_rules.h"
#include "table/main_game.h"

namespace card::kuzo::quelmar {
namespace {

constexpr const char* noPersonalRoom = "noName";

void logFailure(const char* what, int code, const std::string& message) {
    engine::logInfo(std::string(what) + " (" + std::to_string(code) + "): " + message);
}

}  // namespace

void Launcher::onShow() {
    if (auto* config = engine().service<engine::ClientConfig>())
        if (!config->gameVersion.empty()) gameVersion = config->gameVersion;
    if (auto* r = rooms()) r->setListener(this);
    // Before the first frame's room events: the other phone's readiness may be among them.
    takeRematchSeat();
}

void Launcher::onHide() {
    if (auto* r = rooms()) r->setListener(nullptr);
}

void Launcher::setInfo(const std::string& text) {
    if (matchScreen.setInfoText) matchScreen.setInfoText(text);
}

std::string Launcher::personalRoom() const {
    std::string name = settings().getText("personalGame", noPersonalRoom);
    return name == noPersonalRoom ? std::string() : name;
}

engine::RoomProperties Launcher::levelFilter() const {
    return {{"level", common::formatNumber(currentLevel(settings()))}};
}

// ----- starting -----

void Launcher::Connect(engine::Handle caller) {
    prnt = caller;
    // A phone seated by joinMatchRoom, or in the room of its rematch, does not look for a
    // room of its own.
    if (seated_ || rematch_) return;
    engine::RoomService* r = rooms();
    if (!r) {
        engine::logWarn("no room service; matchmaking cannot start");
        return;
    }
    matchmaking_ = true;
    handshakeDone_ = false;
    std::string nickname = shownName(settings().getText("displayName"));
    r->setNickname(nickname);
    settings().setText("playerName", player2Role);
    if (!r->isConnected()) {
        r->connect({gameVersion, nickname});
        startTask(connectWait());
        return;
    }
    everConnected_ = true;
    // Still in the room of an earlier match: the connection-ready event follows the leave.
    if (r->inRoom()) {
        r->leaveRoom();
        return;
    }
    std::string personal = personalRoom();
    if (!personal.empty())
        r->joinRoom(personal);
    else
        r->joinRandomRoom(levelFilter(), 0);
    setInfo(connectedText);
}

void Launcher::joinMatchRoom(const std::string& roomName) {
    engine::RoomService* r = rooms();
    if (!r) {
        engine::logWarn("no room service; the match cannot start");
        return;
    }
    seated_ = true;
    matchmaking_ = false;
    seatRoom_ = roomName;
    handshakeDone_ = false;
    settings().setText("playerName", player2Role);
    std::string nickname = shownName(settings().getText("displayName"));
    r->setNickname(nickname);
    if (!r->isConnected()) {
        r->connect({gameVersion, nickname});
        return;
    }
    if (r->inRoom()) {
        if (r->roomName() == roomName) return;
        r->leaveRoom();
        return;
    }
    if (!roomName.empty()) r->joinRoom(roomName);
}

// ----- room events -----

void Launcher::onConnectedToMaster() {
    everConnected_ = true;
    seekRoom(personalRoom() + "NewRoom", "randomRoom");
}

void Launcher::onJoinedLobby() {
    seekRoom("lobbyJoin", "randomRoomJoin");
}

void Launcher::seekRoom(const std::string& personalText, const std::string& randomText) {
    engine::RoomService* r = rooms();
    if (!r || r->inRoom()) return;
    roomLeft = true;
    // Leaving for the start scene: the leave wait opens it; a new room would be left
    // behind half-made.
    if (leaving_) return;
    if (seated_) {
        if (!seatRoom_.empty()) r->joinRoom(seatRoom_);
        return;
    }
    // Events that arrive before the match screen asked for matchmaking change nothing.
    if (!matchmaking_) return;
    std::string personal = personalRoom();
    if (!personal.empty()) {
        r->joinRoom(personal);
        setInfo(personalText);
        return;
    }
    r->joinRandomRoom(levelFilter(), 0);
    setInfo(randomText);
}

void Launcher::onJoinRandomFailed(int code, const std::string& message) {
    logFailure("no room to join", code, message);
    if (leaving_ || (!matchmaking_ && !seated_)) return;
    createMatchRoom();
}

void Launcher::onJoinRoomFailed(int code, const std::string& message) {
    logFailure("join by name failed", code, message);
    if (leaving_ || (!matchmaking_ && !seated_)) return;
    // While the one member of a room is away, the room takes nobody: its creator's
    // connection may be coming back this moment.
    const std::string named = seated_ ? seatRoom_ : personalRoom();
    if (code == engine::roomError::roomFull && !named.empty() && fullRoomTries_ < fullRoomRetries) {
        ++fullRoomTries_;
        startTask(joinAgainLater(named));
        return;
    }
    // A room named by a received invitation link is the inviter's: this phone never
    // makes it. The panel leads back to the start scene.
    if (matchmaking_ && settings().getText("fromDynamic") == "true") {
        if (noRoom) noRoom->setActive(true);
        settings().deleteKey("fromDynamic");
        return;
    }
    createMatchRoom();
}

void Launcher::createMatchRoom() {
    engine::RoomService* r = rooms();
    assert(r && "a room event arrived without a room service");
    setInfo("roomJoinFailed");
    std::string nickname = shownName(settings().getText("displayName"));
    r->setNickname(nickname);
    settings().setText("playerName", player1Role);
    if (matchScreen.setFirstPlayerName) matchScreen.setFirstPlayerName(nickname);

    engine::RoomOptions options;
    options.maxPlayers = 2;
    options.customProperties = levelFilter();
    options.lobbyProperties = {"level"};
    const std::string name = seated_ ? seatRoom_ : personalRoom();
    // A random room is joined-or-created in one step at the service: two phones whose
    // random joins failed at the same moment would otherwise each create a room and wait
    // apart. The one that finds a room after all becomes the joiner in onJoinedRoom.
    bool sent = name.empty() ? r->joinRandomOrCreateRoom(levelFilter(), options)
                             : r->createRoom(name, options);
    if (!sent) {
        engine::logWarn("the room service refused to create a room");
        return;
    }
    setInfo(name.empty() ? std::string("randomRoomiscreated") : "newRoom" + name);
}

void Launcher::onCreateRoomFailed(int code, const std::string& message) {
    engine::logWarn("room not created (" + std::to_string(code) + "): " + message);
    // Another phone made the named room between this phone's join and its create (the
    // inviter and the invited phone, or two seated clients, started together): join it,
    // once, so that two phones cannot bounce between join and create for ever.
    engine::RoomService* r = rooms();
    if (!r || leaving_ || code != engine::roomError::nameTaken || createRetried_) return;
    const std::string name = seated_ ? seatRoom_ : personalRoom();
    if (name.empty()) return;
    createRetried_ = true;
    settings().setText("playerName", player2Role);
    r->setNickname(shownName(settings().getText("displayName")));
    r->joinRoom(name);
}

void Launcher::onJoinedRoom() {
    inRandomRoom_ = !seated_ && personalRoom().empty();
    settings().setText("currentPlayer", player1Role);
    // The invitation is used up: the next match is random unless a new one is made.
    settings().setText("personalGame", noPersonalRoom);
    settings().deleteKey("personalGame");
    settings().deleteKey("fromDynamic");
    createRetried_ = false;
    roomLeft = false;
    engine::RoomService* r = rooms();
    assert(r && "a room event arrived without a room service");
    matchRoom_ = r->roomName();
    engine::logInfo("in room " + r->roomName() + " with " + std::to_string(r->playerCount()) +
                    " of " + std::to_string(r->maxPlayers()) + " players");
    if (r->playerCount() < 2) {
        if (matchmaking_) {
            startTask(checkForOpponent());
            startTask(offerComputer());
        }
        return;
    }
    // Joined a waiting player, possibly through a join-or-create that found a room: this
    // phone is the joiner whatever the create path had stored.
    if (settings().getText("playerName") != player2Role) {
        settings().setText("playerName", player2Role);
        r->setNickname(shownName(settings().getText("displayName")));
    }
    startHandshake();
}

void Launcher::showConnectionBanner(const std::string& text) {
    if (!connectionBanner) return;
    if (engine::GameObject* line = connectionBanner->find("text"))
        if (auto* label = line->get<engine::TextLabel>()) label->text = text;
    connectionBanner->setAsLastSibling();
    connectionBanner->setActive(!text.empty());
}

// The match goes on where it was: the service keeps the room and replays what was missed.
void Launcher::onReconnecting() {
    engine::logWarn("connection lost: reconnecting");
    showConnectionBanner("Connection lost: reconnecting...");
}

void Launcher::onReconnected() {
    showConnectionBanner("");
    // A room is not found while its only member is away: whoever searched meanwhile made
    // a room of their own and waits there. Searching again finds them.
    engine::RoomService* r = rooms();
    if (matchmaking_ && inRandomRoom_ && waitingAlone() && r->leaveRoom())
        engine::logInfo("back from a dropped connection alone: searching again");
}

void Launcher::onPlayerAway(const engine::RoomPlayer&) {
    showConnectionBanner("Opponent's connection lost: waiting for them to come back...");
}

void Launcher::onPlayerBack(const engine::RoomPlayer&) {
    showConnectionBanner("");
}

void Launcher::onPlayerLeft(const engine::RoomPlayer&) {
    showConnectionBanner("");
    // A rematch whose deal has not come yet will not come.
    if (rematch_ && !handshakeDone_ && !leaving_)
        leaveWithNotice("Opponent left", "Your opponent left before the rematch began.");
}

void Launcher::onDisconnected(const std::string& cause) {
    engine::logWarn("room service disconnected: " + cause);
    showConnectionBanner("");
    // Out of the service is out of any room: a pending leave is complete.
    roomLeft = true;
    connectionLost_ = true;
    if (leaving_ || (!matchmaking_ && !seated_)) return;
    if (matchDecided && matchDecided()) return;
    // No reconnection yet: the match cannot go on, and the player is told so.
    if (!everConnected_)
        unreachableNotice();
    else
        leaveWithNotice("Connection lost",
                        "The connection to the game server was lost. The match has ended.");
}

void Launcher::startHandshake() {
    engine::RoomService* r = rooms();
    assert(r && "a room event arrived without a room service");
    std::vector<engine::RoomPlayer> players = r->players();
    if (players.size() < 2) return;
    std::optional<Deal> deal = table().createPlayerCard();
    if (!deal) return;
    if (matchScreen.setPlayerNames)
        matchScreen.setPlayerNames(players[0].nickname, players[1].nickname);
    send("setPlayerName",
         {players[0].nickname, players[1].nickname, deal->text(), ownPictureUrl(), player1Role});
    startTask(handshakeWait());
}

// ----- waiting and leaving -----

// Not cancelled when the opponent arrives: after the wait it only looks at the count, so
// a creator whose opponent came and went again leaves even in the middle of the match.
engine::Task Launcher::checkForOpponent() {
    co_await engine::wait(opponentWaitSeconds);
    engine::RoomService* r = rooms();
    if (!r || !r->inRoom() || r->playerCount() != 1) co_return;
    if (handshakeDone_) {
        leaveThisRoom();
        co_return;
    }
    leaveWithNotice("No opponent found",
                    "Nobody joined within three minutes. Try again, or invite a friend.");
    // The computer is still there to play.
    if (!notice || !engine().service<ComputerOffer>()) co_return;
    engine::GameObject* computer = notice->find("computerBtn");
    engine::GameObject* back = notice->find("backBtn");
    assert(computer && back && "the notice panel carries both of its controls");
    computer->setActive(true);
    back->setLocalPosition({-150, back->localPosition().y, 0});
}

bool Launcher::waitingAlone() const {
    engine::RoomService* r = rooms();
    return r && r->inRoom() && r->playerCount() == 1 && !handshakeDone_ && !leaving_;
}

// A phone that waits alone is offered the computer after a while; the control goes again
// when an opponent comes (or the phone leaves).
engine::Task Launcher::offerComputer() {
    co_await engine::wait(computerOfferSeconds);
    if (!computerOffer || !engine().service<ComputerOffer>() || !waitingAlone()) co_return;
    computerOffer->setActive(true);
    // Named: a capturing lambda inside a co_await expression is destroyed twice by g++ 12.
    std::function<bool()> noLongerAlone = [this] { return !waitingAlone(); };
    co_await engine::waitUntil(noLongerAlone);
    if (computerOffer) computerOffer->setActive(false);
}

void Launcher::playComputer() {
    ComputerOffer* offer = engine().service<ComputerOffer>();
    if (!offer || !offer->playComputer) return;
    leaving_ = true;
    offer->playComputer();
}

engine::Task Launcher::connectWait() {
    co_await engine::wait(connectSeconds);
    engine::RoomService* r = rooms();
    if (everConnected_ || leaving_ || (r && r->isConnected())) co_return;
    unreachableNotice();
}

engine::Task Launcher::joinAgainLater(std::string name) {
    co_await engine::wait(fullRoomRetrySeconds);
    engine::RoomService* r = rooms();
    if (leaving_ || !r || !r->isConnected() || r->inRoom()) co_return;
    r->joinRoom(name);
}

// The joiner has dealt and sent the deal; the creator's answer completes the handshake.
engine::Task Launcher::handshakeWait() {
    co_await engine::wait(handshakeSeconds);
    if (handshakeDone_ || leaving_) co_return;
    leaveWithNotice("Opponent not answering", "The other player did not answer in time.");
}

void Launcher::leaveWithNotice(const std::string& title, const std::string& message) {
    engine::logWarn("the match cannot go on: " + title);
    if (!leaving_) {
        leaving_ = true;
        engine::RoomService* r = rooms();
        if (r && r->inRoom()) r->leaveRoom();
    }
    // The match screen's status line ("Connecting to the game server...") is over.
    if (matchScreen.setInfoText) matchScreen.setInfoText("");
    if (!notice) return;
    auto setLabel = [this](const char* name, const std::string& text) {
        if (engine::GameObject* o = notice->find(name))
            if (auto* label = o->get<engine::TextLabel>()) label->text = text;
    };
    setLabel("title", title);
    setLabel("message", message);
    notice->setAsLastSibling();
    notice->setActive(true);
}

void Launcher::unreachableNotice() {
    leaveWithNotice("Can't reach the game server", "Check the connection and try again.");
    if (!notice) return;
    engine::GameObject* retry = notice->find("retryBtn");
    engine::GameObject* back = notice->find("backBtn");
    assert(retry && back && "the notice panel carries its retry control");
    retry->setActive(true);
    back->setLocalPosition({-150, back->localPosition().y, 0});
}

void Launcher::retryConnection() {
    leaving_ = true;
    engine().openScene("mainGame");
}

bool Launcher::noticeShown() const {
    return notice && notice->activeSelf();
}

void Launcher::leaveAfterMatch() {
    engine::RoomService* r = rooms();
    // The other phone, whose window may close a frame later, reads "No rematch" from this
    // answer before it sees this phone leave.
    if (r && r->inRoom() && !leaving_ && !rematchStarting_)
        send("rematch", {settings().getText("playerName"), "no"});
    leaving_ = true;
    if (r && r->inRoom()) r->leaveRoom();
}

void Launcher::playAgain() {
    ComputerOffer* offer = engine().service<ComputerOffer>();
    const bool againstComputer = matchRoom_ == computerRoomName;
    leaveAfterMatch();
    if (againstComputer && offer && offer->playComputer) return offer->playComputer();
    // The new scene's match screen starts matchmaking at the stored level.
    engine().openScene("mainGame");
}

void Launcher::backToLevels() {
    engine::RoomService* r = rooms();
    leaving_ = true;
    if (r && r->inRoom()) r->leaveRoom();
    engine().openScene("levelSelectPage");
}

void Launcher::leaveThisRoom() {
    if (leaving_) return;
    leaving_ = true;
    roomLeft = false;
    engine::RoomService* r = rooms();
    // Not in a room (never joined, or the connection is gone): there is nothing to wait
    // for, and the start scene opens on the next frame.
    if (!r || !r->inRoom() || !r->leaveRoom()) roomLeft = true;
    startTask(leaveTheRoom());
}

engine::Task Launcher::leaveTheRoom() {
    // A service that never confirms does not keep the phone here: the start scene opens
    // after the limit all the same.
    const double until = engine().clock().gameTime() + leaveSeconds;
    while (!roomLeft && engine().clock().gameTime() < until) co_await engine::nextFrame();
    gotoSplash();
}

void Launcher::gotoSplash() {
    engine().openScene("splashScreen");
}

void Launcher::checkActivePlayer() {
    engine::RoomService* r = rooms();
    // Out of the room (the connection is gone, or the match is over) there is no
    // opponent to count; the table must not end the match on its own side's loss.
    if (!r || !r->inRoom() || r->playerCount() >= 2) return;
    table().opponentLeft();
}

}  // namespace card::kuzo::quelmar

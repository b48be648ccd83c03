// The match networking controller: sends the table's moves to every phone of the room as
// named remote calls and hands the other phone's calls to the table's mirror operations.
//
// Every received call passes one edge (receiveCall): it is decoded into a typed call
// (remote_call_decoder.h), then the role filter drops this phone's own copy, then the turn guard
// drops moves from a player who does not hold the turn on this table. What is refused is logged and
// changes nothing.
//
// Roles on the wire: a move call carries the role of the phone that sends it. On the
// local turn that is the stored turn holder, as the table passes it; a call sent outside
// the local turn (a surrender) carries it too, so the sender's own copy is always the one
// the filter drops and both phones flip the turn holder once per call.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "match/remote_call_decoder.h"
#include "platform/controller.h"
#include "platform/room_service.h"
#include "platform/task.h"
#include "scoring/match_end_rules.h"
#include "table/match_link.h"

namespace engine {
class SettingsStore;
}

namespace card::kuzo::quelmar {

class mainGame;

// What the match screen shows for matchmaking and the handshake. Every hook may be empty
// (a table without a match screen): the Launcher then lays out the deal itself.
struct MatchScreenHooks {
    // The joining phone shows the room's first and second nickname before it deals.
    std::function<void(const std::string& first, const std::string& second)> setPlayerNames;
    // The creating phone shows its own nickname in the first slot.
    std::function<void(const std::string& name)> setFirstPlayerName;
    // Shows the match screen with the own name first, loads the opponent's picture from
    // `url` ("noUrl": none) and plays the start sequence, which ends in mainGame::dealCard.
    std::function<void(const std::string& first, const std::string& second, const std::string& url)>
        updatePlayerName;
    std::function<void(const std::string& text)> setInfoText;
    // A phone seated by joinMatchRoom skips the introduction: the screen hides at once.
    std::function<void()> skipIntro;
};

class Launcher : public engine::Controller, public MatchLink, private engine::RoomListener {
  public:
    engine::Handle prnt;          // the match screen object; set by Connect
    engine::Handle mainGamePrnt;  // the table object; provided by the layout
    engine::Handle noRoom;        // the no-room panel; provided by the layout
    // The panel that tells why the match cannot go on ("title", "message" labels and the
    // way back to the level screen); provided by the layout.
    engine::Handle notice;
    // The control that offers a match against the computer to a phone waiting alone in
    // its room; provided by the layout, shown only when the program offers one.
    engine::Handle computerOffer;
    // The line across the top while a connection is down (ours or the opponent's).
    engine::Handle connectionBanner;
    std::string gameVersion = "1";  // the client config's gameVersion replaces it on show
    bool roomLeft = true;           // true while this phone is known to be out of a room

    MatchScreenHooks matchScreen;

    void onShow() override;
    void onHide() override;

    // Matchmaking, started once by the match screen when the game scene starts: every
    // phone starts as "player2" and looks for a room (the personal room of "personalGame",
    // or a random room of its level); a phone that finds none creates one as "player1".
    void Connect(engine::Handle caller);
    // Leaves the room and opens "splashScreen" once the service confirms (at the latest
    // after leaveSeconds).
    void leaveThisRoom();
    void gotoSplash();

    // Every wait before and during a match ends: when it cannot go on, the phone leaves the
    // room and shows why, with the way back to the level screen.
    void leaveWithNotice(const std::string& title, const std::string& message);
    // The notice's control: opens "levelSelectPage".
    void backToLevels();
    // The room service cannot be reached: the notice says so and offers to try again.
    void unreachableNotice();
    // The notice's "Try again": the match scene opens anew and matchmaking starts over.
    void retryConnection();
    bool noticeShown() const;
    // Whether the match has been decided (the winner popup owns the screen); bound by the
    // scene's wiring. A connection lost after that needs no notice.
    std::function<bool()> matchDecided;

    // The limits of the waits (seconds of game time).
    static constexpr double connectSeconds = 5;     // the room service's first answer
    static constexpr double handshakeSeconds = 20;  // the creator's answer to the deal
    static constexpr double leaveSeconds = 5;       // the service's confirmation of a leave
    // A named room refused as full may only be closed while its creator's connection is
    // down: tried again this often, for as long as the service keeps a dropped place.
    static constexpr double fullRoomRetrySeconds = 1;
    static constexpr int fullRoomRetries = 30;

    // Sending operations: each sends one call to every phone of the room.
    void pullFromDiscard(const std::string& whichPlayer) override;
    void pullFromDeck(const std::string& spriteName, const std::string& whichPlayer) override;
    void dropCardSender(const std::string& spriteName, const std::string& whichPlayer) override;
    void kuzoClicked(const std::string& cardString, const std::string& cardPos,
                     const std::string& surrender1, const std::string& life) override;
    // Deals the next round on this ("player2") phone and sends it.
    void restartLevel() override;
    void sendVal();
    void checkActivePlayer() override;
    // This phone's answers for a round's words, for the other phone to settle the round
    // with ("roundVerdict"; docs/rooms-protocol.md).
    void roundVerdictSender(int round, const std::string& answers);
    // The other phone's verdict arrived (the score screen's roundVerdictReceiver).
    std::function<void(int round, const std::string& answers)> verdictReceived;

    // Seats this phone in the named room instead of matchmaking: it joins the room, or
    // creates it when there is none and becomes "player1"; the joiner deals and starts the
    // handshake once both are in, and the deal is laid out at once, without the match
    // screen's introduction. Call it before the scene's first frame, so that Connect does
    // not start matchmaking first. An empty name holds the phone out of matchmaking until
    // a later call names the room (a client that waits for another to make it). Tests,
    // benchmarks, the simulator and the local opponent use it.
    void joinMatchRoom(const std::string& roomName);

    // The edge every received call passes; true when a handler ran. Public so that a
    // test or a fuzzer can feed calls without a room.
    bool receiveCall(const std::string& name, const std::vector<std::string>& args);

    // Whether this phone has taken its part of the match start handshake.
    bool handshakeDone() const { return handshakeDone_; }

    // The status text after Connect finds the service connected and out of a room.
    static constexpr const char* connectedText = "connected";
    static constexpr double opponentWaitSeconds = 180;
    static constexpr double computerOfferSeconds = 20;

    // Leaves this room for a match against the computer, when the program offers one.
    void playComputer();

    // The rematch, during the end screen's window ("rematch" and "rematchReady";
    // docs/rooms-protocol.md). Once this phone has seen both asks it opens a new "mainGame"
    // in the same room with the same roles: the joiner deals again, the creator moves first.
    void askRematch();
    // "Back to levels" on the end screen: turns the rematch down, leaves, opens the levels.
    void declineRematch();
    // The end screen's window closed without a rematch: out of the room, no new join.
    void leaveAfterMatch();
    // "Play again": out of this room and a new search at the same level (after a match
    // against the computer, a new one against the computer).
    void playAgain();
    RematchSeen rematchSeen() const;
    // Whether this scene's match is the rematch of the one before it in the same room.
    bool isRematch() const { return rematch_; }
    // The stored keys that carry a rematch into the new scene: the room, and whether the
    // phones were seated in it (joinMatchRoom) rather than matched.
    static constexpr const char* rematchRoomKey = "rematchRoom";
    static constexpr const char* rematchSeatedKey = "rematchSeated";

  private:
    // Room events.
    void onConnectedToMaster() override;
    void onJoinedLobby() override;
    void onJoinRandomFailed(int code, const std::string& message) override;
    void onJoinRoomFailed(int code, const std::string& message) override;
    void onCreateRoomFailed(int code, const std::string& message) override;
    void onJoinedRoom() override;
    void onDisconnected(const std::string& cause) override;
    void onReconnecting() override;
    void onReconnected() override;
    void onPlayerAway(const engine::RoomPlayer& player) override;
    void onPlayerBack(const engine::RoomPlayer& player) override;
    void onPlayerLeft(const engine::RoomPlayer& player) override;
    // An empty text hides the banner.
    void showConnectionBanner(const std::string& text);
    void onCall(const std::string& name, const std::vector<std::string>& args,
                int senderActor) override;

    // Matchmaking steps.
    // Back on the master server: join the personal or a random room, with the status
    // text of the event that led here.
    void seekRoom(const std::string& personalText, const std::string& randomText);
    void createMatchRoom();
    std::string personalRoom() const;  // empty when none is set
    engine::RoomProperties levelFilter() const;
    engine::Task checkForOpponent();
    engine::Task offerComputer();
    bool waitingAlone() const;
    engine::Task leaveTheRoom();
    engine::Task connectWait();
    engine::Task handshakeWait();
    engine::Task joinAgainLater(std::string name);
    void setInfo(const std::string& text);

    // Receiving handlers, by call name; each gets its call decoded.
    void setPlayerName(const SetPlayerNameCall& call);
    void restartReceiver(const RestartReceiverCall& call);
    void pullDiscard(const PullDiscardCall& call);
    void dropCardReceiver(const DropCardReceiverCall& call);
    void pullFromDeckReceiver(const PullFromDeckReceiverCall& call);
    void kuzoClickedReceiver(const KuzoClickedReceiverCall& call);
    void ChatMessage(const ChatMessageCall& call);
    void roundVerdict(const RoundVerdictCall& call);
    void rematch(const RematchCall& call);
    void rematchReady(const RematchReadyCall& call);

    // The new scene of an agreed rematch takes its seat in the room it was left in.
    void takeRematchSeat();
    void startRematch();
    engine::Task rematchDealWait();

    // Whether a move call is the opponent's and may be applied now.
    bool acceptMove(const char* call, const std::string& whichPlayer);
    void startHandshake();
    // The deal is applied: hand it to the match screen, or lay it out at once.
    void showPlayers(const std::string& first, const std::string& second, const std::string& url);
    void send(const std::string& name, std::vector<std::string> args);
    // The role a move call carries: this phone's own.
    std::string senderRole(const char* call, const std::string& whichPlayer) const;
    std::string ownPictureUrl() const;

    // The table of the scene; the layout provides it before the first call can arrive.
    mainGame& table() const;
    engine::RoomService* rooms() const;
    engine::SettingsStore& settings() const;

    bool matchmaking_ = false;    // Connect has run and this phone looks for a room itself
    bool seated_ = false;         // joinMatchRoom: the named room instead of matchmaking
    int fullRoomTries_ = 0;       // joins of the named room refused as full so far
    bool inRandomRoom_ = false;   // the room was found or made by a random search
    std::string seatRoom_;        // the room joinMatchRoom names
    bool leaving_ = false;        // leaveThisRoom: no new join once the room is left
    bool createRetried_ = false;  // one join after a create that lost the name to a rival
    bool handshakeDone_ = false;
    bool everConnected_ = false;   // the service has answered once in this scene
    bool connectionLost_ = false;  // onDisconnected: out of the service, so out of the room

    // The rematch: the asks seen at this match's end, and, in the rematch's own scene,
    // whether the creator has answered the joiner's readiness.
    RematchSeen rematchSeen_;
    bool ownAskEchoed_ = false;
    bool rematchStarting_ = false;
    bool rematch_ = false;
    bool readyAnswered_ = false;
    std::string matchRoom_;  // the room this scene's match is played in, once joined
};

}  // namespace card::kuzo::quelmar

// The transport-independent half of a kuzo-rooms session, the mailboxes between threads and
// the record of which thread each room lives on.
#include <spdlog/spdlog.h>

#include "services/rooms/server_internal.h"
#include "services/rooms/ws_frames.h"

namespace rooms {

// Gathers sessions with waiting frames and posts a single drain for them. A session scheduled
// while that drain is still pending only joins the batch, so a burst of deliveries costs one
// handler on the target thread.
void Mailbox::schedule(std::shared_ptr<RoomSession> session) {
    {
        std::lock_guard lock(mutex_);
        ready_.push_back(std::move(session));
        if (drainPosted_) return;
        drainPosted_ = true;
    }
    net::post(context_, [this] { drain(); });
}

void Mailbox::drain() {
    std::vector<std::shared_ptr<RoomSession>> batch;
    {
        std::lock_guard lock(mutex_);
        // Taking the batch and clearing the flag under one lock means a session scheduled during
        // the loop below posts a new drain, instead of joining a batch that has already been
        // taken.
        batch.swap(ready_);
        drainPosted_ = false;
    }
    for (auto& session : batch) session->drainInbox();
}

RoomSession::RoomSession(Server::Impl* server, net::io_context& context)
    : server_(server),
      rules_(server->config),
      context_(&context),
      thread_(server->threadOf(context)),
      mailbox_(&server->mailboxOf(context)),
      clock_(seconds(server->config.idleTimeoutSeconds),
             seconds(server->config.handshakeTimeoutSeconds), Clock::now(),
             seconds(server->config.pingAfterSilenceSeconds),
             seconds(server->config.pongDeadlineSeconds)) {
    server_->placement.arrive(thread_);
}

// `thread_` follows each move, so the count comes off the thread the session ended on, not the one
// it was created on.
RoomSession::~RoomSession() {
    server_->placement.depart(thread_);
}

// Can be called from another thread than the session's own. Order is kept because a frame goes out
// directly only when nothing is queued and no drain is pending; otherwise it lines up behind the
// earlier frames in `inbox_`.
void RoomSession::deliver(Frame frame) {
    Mailbox* mailbox = nullptr;
    {
        std::lock_guard lock(inboxMutex_);
        // On our own thread with nothing waiting, the frame can be written at once.
        bool direct = !drainPosted_ && inbox_.empty() && onOwnThread();
        if (!direct) {
            inbox_.push_back(std::move(frame));
            if (drainPosted_) return;
            drainPosted_ = true;
            // Read with the thread it belongs to: a move changes both under this lock. A
            // drain that reaches the old thread after a move finds the session held or gone
            // and leaves the frames to the new thread.
            mailbox = mailbox_;
        }
    }
    // A null mailbox here means the direct path was chosen, so `frame` has not been moved from.
    // The write and the scheduling both happen after the inbox lock is released.
    if (mailbox == nullptr) return enqueue(std::move(frame));
    mailbox->schedule(shared_from_this());
}

// Takes the whole inbox in one swap and writes it out without the lock. On the early return
// `drainPosted_` stays set, so later frames keep queueing until a drain on the right thread picks
// them up.
void RoomSession::drainInbox() {
    std::vector<Frame> arrived;
    {
        std::lock_guard lock(inboxMutex_);
        // A drain scheduled before the session moved threads: the new thread drains.
        if (held_ || !onOwnThread()) return;
        arrived.swap(inbox_);
        drainPosted_ = false;
    }
    for (Frame& frame : arrived) enqueue(std::move(frame));
}

// Starts a move between threads. Setting `drainPosted_` although no drain was posted makes
// `deliver` simply queue: it neither writes directly nor schedules a mailbox until
// `resumeDeliveries` has run.
void RoomSession::holdDeliveries() {
    std::lock_guard lock(inboxMutex_);
    held_ = true;
    drainPosted_ = true;
}

// Context, thread number and mailbox change under one lock, so a concurrent `deliver` or
// `currentContext` sees either the old set or the new one. Deliveries should be held around this
// call.
void RoomSession::moveTo(net::io_context& target) {
    int arriving = server_->threadOf(target);
    server_->placement.depart(thread_);
    server_->placement.arrive(arriving);
    std::lock_guard lock(inboxMutex_);
    context_ = &target;
    thread_ = arriving;
    mailbox_ = &server_->mailboxOf(target);
}

// Must run on the new thread. Elsewhere `drainInbox` would return early and leave `drainPosted_`
// set with no drain on its way, so the frames would sit there until some later drain.
void RoomSession::resumeDeliveries() {
    {
        std::lock_guard lock(inboxMutex_);
        held_ = false;
    }
    drainInbox();
}

net::io_context& RoomSession::currentContext() {
    std::lock_guard lock(inboxMutex_);
    return *context_;
}

// Can be called from any thread: the work is posted to the session's own one, and the captured
// pointer keeps the session alive until it has run. The shutdown frame is queued before the close
// so that it can go out first.
void RoomSession::beginShutdown() {
    // A session that moves meanwhile finds the post on its old thread; it hands it on.
    net::post(currentContext(), [self = shared_from_this()] {
        if (!self->currentContext().get_executor().running_in_this_thread()) {
            return self->beginShutdown();
        }
        self->enqueue(std::make_shared<const std::string>(encodeShutdown("server shutting down")));
        self->closeDeliberately(ws::closeCode::goingAway);
    });
}

// Closes a connection whose place was taken over by a resume on another one. It is posted because
// the resuming session usually runs on a different thread.
void RoomSession::displaced() {
    net::post(currentContext(), [self = shared_from_this()] {
        if (!self->currentContext().get_executor().running_in_this_thread()) {
            return self->displaced();
        }
        self->closeDeliberately(ws::closeCode::normal);
    });
}

// Marks the end as wanted, which `leaveEverything` reads: the member then gives up its place
// instead of having it held for the grace period.
void RoomSession::closeDeliberately(std::uint16_t code) {
    deliberate_ = true;
    closeAfterWrites(code);
}

// A close sent by the peer is a wish to leave, unlike a lost connection, so the room is left now
// instead of waiting for the grace period.
void RoomSession::peerClosed() {
    deliberate_ = true;
    if (!left_) server_->lobby.leave(this, false);
}

// Registering must come before reading `stopping`. Shutdown sets the flag first and collects the
// sessions afterwards, so a session opening meanwhile is either collected there or sees the flag
// here.
void RoomSession::opened() {
    server_->registerSession(shared_from_this());
    registered_ = true;
    if (server_->stopping) beginShutdown();
    heard();
}

void RoomSession::startDeadlines() {
    deadlineTimer_.emplace(context());
    armDeadline();
}

void RoomSession::armDeadline() {
    // On the way to another thread there is no timer; the new thread starts one.
    if (!deadlineTimer_) return;
    // Setting a new expiry cancels the wait in progress, whose handler then gets an error and does
    // nothing. Re-arming therefore replaces the earlier wait instead of adding a second one.
    deadlineTimer_->expires_at(clock_.nextDeadline());
    deadlineTimer_->async_wait([self = shared_from_this()](const beast::error_code& ec) {
        if (!ec) self->onDeadline();
    });
}

// The clock is asked again what is due, since activity may have moved the deadline while the timer
// was running. Each outcome either re-arms the timer or cuts the connection off; once the session
// has left, the chain of waits ends.
void RoomSession::onDeadline() {
    if (left_) return;
    switch (clock_.due(Clock::now())) {
        case ConnectionClock::Due::nothing:
            return armDeadline();
        case ConnectionClock::Due::ping:
            sendPing();
            clock_.pingSent();
            return armDeadline();
        case ConnectionClock::Due::lost:
            // No close: the member keeps its place for the grace period.
            spdlog::debug("a member went silent: its connection is taken for lost");
            return cutOff();
        case ConnectionClock::Due::closeIdle:
            spdlog::debug("closing an idle connection");
            // The timer is armed again after the close because the peer may not answer it; the
            // `cutOff` case then ends the connection.
            closeAfterWrites(ws::closeCode::normal);
            return armDeadline();
        case ConnectionClock::Due::cutOff:
            spdlog::debug("cutting off a peer that does not answer our close");
            return cutOff();
    }
}

// Only the first call starts the closing deadline, so repeated closes cannot push it further away.
void RoomSession::closeStarted() {
    if (clock_.closing()) return;
    clock_.closeStarted(Clock::now());
    armDeadline();
}

bool RoomSession::backlogAllows(std::size_t queued) {
    if (!rules_.backlogFull(queued)) return true;
    spdlog::info("dropping a client that does not read");
    return false;
}

// Runs its body once, however many paths report the end of the connection. The place is held only
// for an unplanned loss on a running server with a positive grace period; in other cases the
// member leaves at once.
void RoomSession::leaveEverything() {
    if (left_) return;
    left_ = true;
    bool keepPlace =
        !deliberate_ && !server_->stopping && server_->config.reconnectGraceSeconds > 0;
    if (!keepPlace) {
        server_->lobby.leave(this, false);
    } else if (auto ticket = server_->lobby.suspend(this)) {
        server_->endGraceLater(*ticket);
    }
    if (registered_) server_->unregisterSession(this);
}

void RoomSession::handleBinary() {
    reply(SessionRules::binaryFrameError());
}

// The rate is checked before parsing, so a flood does not cost a parse per frame. A frame over the
// limit is answered, and the connection is then closed as a deliberate end.
void RoomSession::handleText(std::string_view text) {
    if (rules_.admit(clock_.lastHeard()) == SessionRules::Verdict::drop) {
        spdlog::info("dropping a flooding client");
        reply(SessionRules::rateLimitedError());
        closeDeliberately(ws::closeCode::policy);
        return;
    }
    ParseResult parsed = parseClientFrame(text, server_->config.limits);
    if (auto* error = std::get_if<ProtocolError>(&parsed)) return reply(*error);
    perform(std::get<Request>(parsed));
}

// Answers with an error frame and counts it; too many in a minute drop the client.
void RoomSession::reply(const ProtocolError& error) {
    // The error is queued before the close is asked for, so the client can learn what its last
    // frame did wrong.
    send(encodeError(error));
    if (rules_.countBadFrame(Clock::now())) {
        spdlog::info("dropping a client that keeps sending bad frames");
        closeDeliberately(ws::closeCode::policy);
    }
}

// A direct answer goes after the room frames that arrived before it.
void RoomSession::send(std::string text) {
    drainInbox();
    enqueue(std::make_shared<const std::string>(std::move(text)));
}

// Hello is tried first because it is the request that makes a session greeted. Another request
// sent before it gets an error through `reply`, which also counts towards the limit of bad frames.
void RoomSession::perform(const Request& request) {
    if (auto* hello = std::get_if<HelloRequest>(&request)) return onHello(*hello);
    if (!rules_.greeted()) {
        return reply({protocolError::helloFirst, "send hello first", opName(request)});
    }
    if (std::holds_alternative<PingRequest>(request)) return send(encodePong());
    if (std::holds_alternative<JoinLobbyRequest>(request)) return onJoinLobby();
    if (auto* join = std::get_if<JoinRandomRequest>(&request)) return onJoinRandom(*join);
    if (auto* join = std::get_if<JoinRandomOrCreateRequest>(&request)) {
        return onJoinRandomOrCreate(*join);
    }
    if (auto* join = std::get_if<JoinRequest>(&request)) return onJoin(*join);
    if (auto* create = std::get_if<CreateRequest>(&request)) return onCreate(*create);
    if (std::holds_alternative<LeaveRequest>(request)) return onLeave();
    if (auto* call = std::get_if<CallRequest>(&request)) return onCall(*call);
    if (auto* resume = std::get_if<ResumeRequest>(&request)) return onResume(*resume);
}

// A second hello is refused and leaves the version and nickname of the first in force.
void RoomSession::onHello(const HelloRequest& hello) {
    if (rules_.greeted()) return reply({protocolError::helloFirst, "hello twice", "hello"});
    rules_.greet(hello.version, hello.nickname);
    send(encodeConnected());
}

void RoomSession::watchSilence(bool watched) {
    clock_.watchSilence(watched);
    armDeadline();  // the silence's deadline may come before the one waited for
}

void RoomSession::onJoinLobby() {
    // Joining the lobby from a room is a leave first, as on the client side.
    if (server_->lobby.leave(this, false)) {
        watchSilence(false);
        send(encodeLeft());
    }
    send(encodeJoinedLobby());
}

// Refuses under the event name of the request, so the client sees its own operation fail. The
// answer goes through `send`, not `reply`, and so does not count as a bad frame.
bool RoomSession::refuseWhileStopping(const char* event) {
    if (!server_->stopping) return false;
    send(encodeFailure(event, failure::notAllowed, "server shutting down"));
    return true;
}

void RoomSession::onJoinRandom(const JoinRandomRequest& request) {
    if (refuseWhileStopping("joinRandomFailed")) return;
    JoinOutcome outcome =
        server_->lobby.joinRandom(shared_from_this(), rules_.version(), request.expected,
                                  request.maxPlayers, rules_.nicknameFor(request.nickname));
    settle(outcome, "joinRandomFailed");
}

void RoomSession::onJoinRandomOrCreate(const JoinRandomOrCreateRequest& request) {
    if (refuseWhileStopping("joinRandomFailed")) return;
    JoinOutcome outcome = server_->lobby.joinRandomOrCreate(
        shared_from_this(), rules_.version(), request, rules_.nicknameFor(request.nickname));
    settle(outcome, "joinRandomFailed");
}

void RoomSession::onJoin(const JoinRequest& request) {
    if (refuseWhileStopping("joinFailed")) return;
    JoinOutcome outcome = server_->lobby.joinByName(
        shared_from_this(), rules_.version(), request.name, rules_.nicknameFor(request.nickname));
    settle(outcome, "joinFailed");
}

void RoomSession::onCreate(const CreateRequest& request) {
    if (refuseWhileStopping("createFailed")) return;
    JoinOutcome outcome = server_->lobby.create(shared_from_this(), rules_.version(), request,
                                                rules_.nicknameFor(request.nickname));
    settle(outcome, "createFailed");
}

// Keeps the joined room for calls, or reports the failure under the request's event.
void RoomSession::settle(JoinOutcome& outcome, const char* failureEvent) {
    if (!outcome.joined) return send(encodeFailure(failureEvent, outcome.code, outcome.message));
    followRoom(std::move(outcome.room));
}

// Shared by joins and resumes. The move comes last, after the room is stored and silence is
// watched. A creator on a thread with 5 connections moves to one with 3, as 3 + 1 < 5, but stays
// if the other has 4.
void RoomSession::followRoom(RoomHandle room) {
    room_ = std::move(room);
    watchSilence(true);
    int roomThread = server_->placement.threadFor(room_, thread_);
    if (roomThread != thread_) roomLivesElsewhere(server_->thread(roomThread));
}

void RoomSession::onResume(const ResumeRequest& request) {
    if (refuseWhileStopping("resumeFailed")) return;
    ResumeOutcome outcome = server_->lobby.resume(shared_from_this(), rules_.version(), request);
    // Done before the result is checked, so an old connection reported as displaced is closed
    // whether or not the resume succeeded.
    if (outcome.displaced) outcome.displaced->displaced();
    if (!outcome.resumed) return send(encodeFailure("resumeFailed", outcome.code, outcome.message));
    followRoom(std::move(outcome.room));
}

void RoomSession::onLeave() {
    // Leaving when not in a room still answers "left", so the client's state settles.
    watchSilence(false);
    // A true result sends nothing from here; only a false one, when there was no room to leave, is
    // answered directly.
    if (!server_->lobby.leave(this, true)) send(encodeLeft());
}

// Leaving does not clear `room_` in this session's code, so the handle alone does not prove
// membership. The lobby's result decides, and a refusal counts as a bad frame.
void RoomSession::onCall(const CallRequest& call) {
    if (!server_->lobby.call(room_, this, call.name, call.args)) {
        reply({protocolError::notInRoom, "not in a room", "call"});
    }
}

}  // namespace rooms

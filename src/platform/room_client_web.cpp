// The room client in the browser: the same frames and the same return after a dropped
// connection as the desktop's client (room_client_ws.cpp), over the browser's WebSocket.
// The browser hands every socket event to the page's one thread between frames, so events
// are queued for poll() as they come and nothing is locked.
#include <emscripten/html5.h>
#include <emscripten/websocket.h>

#include <algorithm>
#include <deque>

#include "platform/log.h"
#include "platform/room_client_ws.h"
#include "platform/room_frames.h"

namespace engine {

namespace {

constexpr std::size_t maxServerFrameBytes = 1024 * 1024;
// Checked in sendRequest(): a frame of exactly 32768 bytes still goes out, one of 32769 is
// refused.
constexpr std::size_t maxClientFrameBytes = 32 * 1024;
constexpr unsigned short normalClosure = 1000;

std::string urlOf(const WsRoomAddress& address) {
    const std::string host =
        address.host.find(':') == std::string::npos ? address.host : "[" + address.host + "]";
    return std::string(address.secure ? "wss://" : "ws://") + host + ":" +
           std::to_string(address.port) + address.path;
}

}  // namespace

// Holds at most one socket at a time and outlives it: the seat in the room (token, last sequence
// number, unechoed calls) stays here while sockets come and go. A lost socket leads through
// connectionEnded() either to a timed startAttempt(), if a seat is held, or to a disconnected
// event. Socket callbacks and timers carry a raw pointer to this object, so they must be detached
// before it is destroyed.
class WsRoomService::Network {
  public:
    Network(WsRoomService& owner, WsRoomAddress address, const WsRoomTiming& timing)
        : owner_(owner),
          url_(urlOf(address)),
          pingAfterMs_(timing.pingAfterSilenceSeconds * 1000),
          pongDeadlineMs_(timing.pongDeadlineSeconds * 1000),
          firstPauseMs_(timing.firstRetrySeconds * 1000),
          longestPauseMs_(timing.longestRetrySeconds * 1000),
          reconnectWindowMs_(timing.reconnectWindowSeconds * 1000) {}

    ~Network() {
        // The retry timer holds a raw pointer to this object, so it has to be cancelled first;
        // closeSocket() then does the same for the socket's callbacks and the silence timer.
        stopReconnecting();
        // A service that goes away says goodbye, so the server lets its room go at once;
        // the browser finishes the close by itself.
        if (socket_ > 0) closeSocket(socket_, "client gone");
    }

    // A fresh session: any earlier seat and any retry under way are dropped first, so the new
    // hello is not followed by a resume. The hello is kept because each later attempt has to begin
    // with it again.
    void open(std::string hello) {
        forgetSeat();
        stopReconnecting();
        hello_ = std::move(hello);
        startAttempt({hello_});
    }

    void send(std::string frame, bool isCall) {
        // Copied before the check below, so that a call made while the connection is away is kept
        // as well. Without a token there is no seat to resume, and nothing is kept.
        if (isCall && !token_.empty()) unechoed_.push_back(frame);
        if (reconnecting_ || awaitingReplay_) {
            // A call is left out here because unechoed_ already has it; in both queues it would be
            // sent twice by afterReplay().
            if (!isCall) deferred_.push_back(std::move(frame));
            return;
        }
        enqueue(std::move(frame));
    }

    void close() {
        // Between two attempts there is no socket whose close event could report the end, so the
        // event is pushed directly.
        if (retryPending_) {
            stopReconnecting();
            forgetSeat();
            return pushDisconnected("disconnected by the client");
        }
        if (socket_ <= 0) return;
        // Only starts the close. The disconnected event comes later from closed(), where a cause
        // that is set makes the end final instead of a loss to recover from.
        cause_ = "disconnected by the client";
        closing_ = true;
        emscripten_websocket_close(socket_, normalClosure, "bye");
    }

    void drop() {
        // A browser cannot cut a socket without a close frame; the connection counts as
        // lost all the same.
        if (socket_ <= 0) return;
        EMSCRIPTEN_WEBSOCKET_T gone = socket_;
        closeSocket(gone, "dropped");
        // closeSocket() has removed the callbacks, so no close event will report this loss. With
        // `goodbye` false, a client holding a seat goes on to reconnect.
        connectionEnded("connection lost: dropped", false);
    }

  private:
    void startAttempt(std::vector<std::string> first) {
        if (socket_ > 0) closeSocket(socket_, "replaced");
        // Replaces whatever an earlier attempt left unsent: the hello, and on the way back the
        // resume frame, must be the first frames on the new socket.
        outbox_.assign(first.begin(), first.end());
        open_ = false;
        closing_ = false;
        cause_.clear();
        EmscriptenWebSocketCreateAttributes attributes;
        emscripten_websocket_init_create_attributes(&attributes);
        attributes.url = url_.c_str();
        attributes.protocols = nullptr;
        attributes.createOnMainThread = EM_TRUE;
        EMSCRIPTEN_WEBSOCKET_T socket = emscripten_websocket_new(&attributes);
        if (socket <= 0) {
            socket_ = 0;
            // The refusal is passed as a goodbye, so it ends the session at once, without a retry,
            // even when a seat is held.
            return connectionEnded("cannot reach the room service: the browser refused " + url_,
                                   true);
        }
        socket_ = socket;
        // Registered right after creation, with this object as the callbacks' data; the handlers
        // compare the event's socket with socket_ and ignore one that has been replaced.
        emscripten_websocket_set_onopen_callback(socket, this, &Network::opened);
        emscripten_websocket_set_onmessage_callback(socket, this, &Network::message);
        emscripten_websocket_set_onerror_callback(socket, this, &Network::failed);
        emscripten_websocket_set_onclose_callback(socket, this, &Network::closed);
    }

    // Stops listening to a socket and says goodbye on it; its late events never come.
    void closeSocket(EMSCRIPTEN_WEBSOCKET_T socket, const char* reason) {
        // The callbacks go before the close, so this close cannot come back through closed() and
        // end the connection a second time. Nothing is reported to the game here; callers that
        // need it call connectionEnded() themselves.
        emscripten_websocket_set_onopen_callback(socket, nullptr, nullptr);
        emscripten_websocket_set_onmessage_callback(socket, nullptr, nullptr);
        emscripten_websocket_set_onerror_callback(socket, nullptr, nullptr);
        emscripten_websocket_set_onclose_callback(socket, nullptr, nullptr);
        emscripten_websocket_close(socket, normalClosure, reason);
        emscripten_websocket_delete(socket);
        if (socket == socket_) {
            socket_ = 0;
            stopSilenceWatch();
        }
    }

    static EM_BOOL opened(int, const EmscriptenWebSocketOpenEvent* event, void* data) {
        auto* self = static_cast<Network*>(data);
        if (event->socket != self->socket_) return EM_TRUE;
        // Must be set before the loop, or enqueue() would put each frame back into the outbox.
        // Swapping the queue out first also keeps the loop off a container that enqueue() can
        // change.
        self->open_ = true;
        std::deque<std::string> waiting;
        waiting.swap(self->outbox_);
        for (std::string& frame : waiting) self->enqueue(std::move(frame));
        // A close asked for while still connecting is repeated once the socket is open.
        if (self->closing_) emscripten_websocket_close(self->socket_, normalClosure, "bye");
        self->heard();
        return EM_TRUE;
    }

    static EM_BOOL message(int, const EmscriptenWebSocketMessageEvent* event, void* data) {
        auto* self = static_cast<Network*>(data);
        if (event->socket != self->socket_) return EM_TRUE;
        // Binary or oversized messages end the session for good: the socket is closed and the end
        // is passed as a goodbye, so no resume is tried.
        if (!event->isText || event->numBytes > maxServerFrameBytes) {
            self->cause_.clear();
            EMSCRIPTEN_WEBSOCKET_T socket = self->socket_;
            self->closeSocket(socket, "bad frame");
            self->connectionEnded("the room service sent a frame that is not ours", true);
            return EM_TRUE;
        }
        self->heard();
        // A text frame arrives with a terminating NUL counted in numBytes.
        std::size_t length = event->numBytes;
        // Only one trailing NUL is cut, and an empty message is left alone so that the index
        // cannot go below zero.
        if (length > 0 && event->data[length - 1] == '\0') --length;
        self->onFrame(std::string(reinterpret_cast<const char*>(event->data), length));
        return EM_TRUE;
    }

    static EM_BOOL failed(int, const EmscriptenWebSocketErrorEvent* event, void* data) {
        // The close event follows with the reason; nothing to do before it.
        return EM_TRUE;
    }

    static EM_BOOL closed(int, const EmscriptenWebSocketCloseEvent* event, void* data) {
        auto* self = static_cast<Network*>(data);
        if (event->socket != self->socket_) return EM_TRUE;
        const bool wasOpen = self->open_;
        std::string cause = self->cause_;
        EMSCRIPTEN_WEBSOCKET_T socket = self->socket_;
        self->closeSocket(socket, "closed");
        // A cause set earlier (the client's close, the server's shutdown, a failed resume) is
        // final. Without one the end counts as a loss, which connectionEnded() may answer with a
        // retry.
        if (!cause.empty()) return self->connectionEnded(cause, true), EM_TRUE;
        self->connectionEnded(wasOpen ? "connection lost: code " + std::to_string(event->code)
                                      : "cannot reach the room service at " + self->url_,
                              false);
        return EM_TRUE;
    }

    // Before the socket opens, frames wait in order and opened() sends them; with no socket left,
    // a frame is dropped.
    void enqueue(std::string frame) {
        if (!open_) {
            outbox_.push_back(std::move(frame));
            return;
        }
        if (socket_ > 0) emscripten_websocket_send_utf8_text(socket_, frame.c_str());
    }

    // Every frame from the server is a sign of life. After a silence a ping asks for one;
    // when that goes unanswered too, the link is dead even though the browser reported no
    // error, and the connection ends as a loss (the place in a room is then resumed). The
    // pings also keep a quiet client (waiting for an opponent) from being closed as idle.
    void heard() {
        pinged_ = false;
        watchSilence(pingAfterMs_);
    }
    void watchSilence(double ms) {
        stopSilenceWatch();
        // The timeout fires once, so each stage sets its own. With a ping after 10 s and a pong
        // deadline of 5 s, a silent server is given up 15 s after its last frame; a frame in
        // between makes heard() start over.
        silenceTimer_ = emscripten_set_timeout(
            [](void* data) {
                auto* self = static_cast<Network*>(data);
                self->silenceTimer_ = 0;
                if (!self->open_ || self->socket_ <= 0) return;
                if (self->pinged_) {
                    EMSCRIPTEN_WEBSOCKET_T socket = self->socket_;
                    self->closeSocket(socket, "silent");
                    return self->connectionEnded("connection lost: the server went silent", false);
                }
                // Set before the next wait begins, so that the timer's next firing means the ping
                // went unanswered. heard() clears it.
                self->pinged_ = true;
                self->enqueue(room_frames::pingFrame());
                self->watchSilence(self->pongDeadlineMs_);
            },
            ms, this);
    }
    void stopSilenceWatch() {
        if (silenceTimer_) emscripten_clear_timeout(silenceTimer_);
        silenceTimer_ = 0;
    }

    void push(RoomEvent event) { owner_.pushEvent(std::move(event)); }
    void pushDisconnected(std::string cause) {
        RoomEvent event;
        event.kind = RoomEvent::Kind::disconnected;
        event.text = std::move(cause);
        push(std::move(event));
    }

    // Clears all that belongs to one stay in a room. An empty token_ is what makes
    // connectionEnded() report the end instead of reconnecting.
    void forgetSeat() {
        token_.clear();
        lastSeq_ = 0;
        localActor_ = 0;
        unechoed_.clear();
        deferred_.clear();
    }

    void stopReconnecting() {
        reconnecting_ = false;
        awaitingReplay_ = false;
        retryPending_ = false;
        if (retryTimer_) emscripten_clear_timeout(retryTimer_);
        retryTimer_ = 0;
    }

    void onFrame(const std::string& text) {
        if (room_frames::isShutdownFrame(text)) {
            // The frame itself gives the game no event; the text is reported when the socket
            // closes, and makes that end final.
            cause_ = "server shutting down";
            return;
        }
        auto event = room_frames::eventOfFrame(text);
        if (!event) return;
        using Kind = RoomEvent::Kind;
        switch (event->kind) {
            case Kind::connectedToMaster:
                // After leaving there is no seat to return to, so a later loss must end the
                // session rather than try to resume.
                if (event->text == "left") forgetSeat();
                if (reconnecting_) return;  // the answer to the hello on the way back
                break;
            case Kind::joinedRoom:
                // Cleared first, so that unechoed calls and waiting requests from an earlier room
                // cannot be sent into this one.
                forgetSeat();
                token_ = event->resumeToken;
                lastSeq_ = event->seq;
                localActor_ = event->localActor;
                break;
            case Kind::resumed:
                reconnecting_ = false;
                awaitingReplay_ = true;
                replayUntil_ = event->seq;
                push(std::move(*event));
                return afterReplay();
            case Kind::resumeFailed:
                // The game does not get this event itself: the cause is stored and reaches it as a
                // disconnected event once the socket has closed. With the seat forgotten, no
                // further return is tried.
                forgetSeat();
                stopReconnecting();
                cause_ = "could not return to the room: " + event->text;
                closing_ = true;
                emscripten_websocket_close(socket_, normalClosure, "bye");
                return;
            default:
                // Numbered frames must rise, which filters out repeats: with lastSeq_ at 7,
                // another 7 is dropped and 8 is taken. A frame with seq 0 skips this check and
                // leaves lastSeq_ alone.
                if (event->seq != 0) {
                    if (event->seq <= lastSeq_) return;  // had it already
                    lastSeq_ = event->seq;
                }
                // An own call coming back is the echo. The oldest kept call is removed without
                // comparing contents, so this relies on echoes arriving in the order the calls
                // were sent.
                if (event->kind == Kind::call && event->player.actorNumber == localActor_ &&
                    !unechoed_.empty()) {
                    unechoed_.pop_front();
                }
                break;
        }
        push(std::move(*event));
        afterReplay();
    }

    void afterReplay() {
        if (!awaitingReplay_ || lastSeq_ < replayUntil_) return;
        awaitingReplay_ = false;
        // Calls go before the deferred requests, so that a waiting leave cannot overtake them.
        // They stay in unechoed_ until their echoes arrive, in case this connection is lost too.
        for (const std::string& call : unechoed_) enqueue(call);
        for (std::string& frame : deferred_) enqueue(std::move(frame));
        deferred_.clear();
    }

    void connectionEnded(const std::string& cause, bool goodbye) {
        open_ = false;
        if (goodbye || token_.empty()) {
            stopReconnecting();
            forgetSeat();
            return pushDisconnected(cause);
        }
        const double now = emscripten_get_now();
        // Only the first loss sets the deadline and tells the game; failed attempts after it keep
        // the same window, as reconnecting_ stays true until the room resumes the seat.
        if (!reconnecting_) {
            reconnecting_ = true;
            giveUpAt_ = now + reconnectWindowMs_;
            pauseMs_ = firstPauseMs_;
            RoomEvent event;
            event.kind = RoomEvent::Kind::reconnecting;
            event.text = cause;
            push(std::move(event));
        } else if (now >= giveUpAt_) {
            stopReconnecting();
            forgetSeat();
            return pushDisconnected(cause);
        }
        awaitingReplay_ = false;
        retryPending_ = true;
        retryTimer_ = emscripten_set_timeout(
            [](void* data) {
                auto* self = static_cast<Network*>(data);
                self->retryTimer_ = 0;
                // The token and sequence number are read when the timer fires, not when it is set,
                // so the resume frame carries the current seat.
                if (!self->retryPending_) return;
                self->retryPending_ = false;
                self->startAttempt(
                    {self->hello_, room_frames::resumeFrame(self->token_, self->lastSeq_)});
            },
            pauseMs_, this);
        // Doubled for the attempt after this one, up to the longest pause: 500 ms with a limit of
        // 3000 gives 500, 1000, 2000, 3000, 3000.
        pauseMs_ = std::min(pauseMs_ * 2, longestPauseMs_);
    }

    WsRoomService& owner_;
    std::string url_;
    // WsRoomTiming's, in milliseconds.
    double pingAfterMs_, pongDeadlineMs_, firstPauseMs_, longestPauseMs_, reconnectWindowMs_;
    // 0 when there is no socket.
    EMSCRIPTEN_WEBSOCKET_T socket_ = 0;
    std::deque<std::string> outbox_;  // frames waiting for the socket to open
    bool open_ = false;
    bool closing_ = false;
    std::string cause_;  // set: the connection ends for this reason, finally
    long silenceTimer_ = 0;
    bool pinged_ = false;  // the silence's ping is out, unanswered
    std::string hello_;
    // Empty when no seat is held; otherwise the resume frame presents it to get the seat back.
    std::string token_;
    // The highest sequence number taken in; the resume frame sends it along with the token.
    std::uint64_t lastSeq_ = 0;
    int localActor_ = 0;
    std::deque<std::string> unechoed_;
    std::deque<std::string> deferred_;
    bool reconnecting_ = false;
    bool awaitingReplay_ = false;
    std::uint64_t replayUntil_ = 0;
    // True only while the retry timer runs, which is how close() knows it has to report the end
    // itself.
    bool retryPending_ = false;
    double pauseMs_ = 0;
    double giveUpAt_ = 0;
    long retryTimer_ = 0;
};

// The browser decides whom wss:// trusts; an authorities file has no meaning here.
WsRoomService::WsRoomService(WsRoomAddress address, WsRoomTrust, WsRoomTiming timing)
    : network_(std::make_unique<Network>(*this, std::move(address), timing)) {}

// Destroying network_ cancels the timers and detaches the socket callbacks, so none of them can
// reach a deleted object.
WsRoomService::~WsRoomService() = default;

// True means the frame was handed over, not that it was sent: it may still wait for the socket to
// open or for the seat to be resumed.
bool WsRoomService::sendRequest(std::string frame, bool isCall) {
    if (frame.size() > maxClientFrameBytes) return false;
    network_->send(std::move(frame), isCall);
    return true;
}

void WsRoomService::dropConnection() {
    network_->drop();
}

bool WsRoomService::connect(const RoomConnectSettings& settings) {
    if (connecting() || !validRoomVersion(settings.appVersion) ||
        !validNickname(settings.nickname)) {
        return false;
    }
    setNickname(settings.nickname);
    // Comes before open(), which can push a disconnected event before it returns if the browser
    // refuses the socket. In that case connect() still returns true, and the event tells of the
    // failure.
    markConnectStarted();
    network_->open(room_frames::helloFrame(settings.appVersion, settings.nickname));
    return true;
}

void WsRoomService::disconnect() {
    if (!connecting()) return;
    network_->close();
}

}  // namespace engine

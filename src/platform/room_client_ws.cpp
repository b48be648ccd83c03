// The room client's transport: a WebSocket connection (plain or TLS) on a network thread of
// its own, its connect, handshakes, keep-alive, write queue and close. What travels in the
// frames is room_frames.h's; whom TLS trusts is room_tls.h's.
#include "platform/room_client_ws.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <thread>
#include <type_traits>

#include "platform/room_frames.h"
#include "platform/room_tls.h"

namespace engine {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

namespace {

// Frames the server may send at most; it sends far less, this only bounds a broken peer.
constexpr std::size_t maxServerFrameBytes = 1024 * 1024;
constexpr std::size_t maxClientFrameBytes = 32 * 1024;

using PlainStream = websocket::stream<beast::tcp_stream>;
using TlsStream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// Ends an open connection whose read or write may be in flight: the operations complete with
// operation_aborted (a write the backend has already taken still goes out, as with a close)
// and the server is told at once (FIN); the descriptor closes with the Connection once their
// handlers have run. Asio's io_uring backend (Boost 1.81), given a close with an operation in
// the kernel, hands the socket's state back for reuse before the cancellation completes: the
// next connection would inherit the stale read and hear nothing.
void endConnection(beast::tcp_stream& stream) {
    stream.cancel();
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
}

}  // namespace

// Everything on the network thread. Each connection attempt gets its own Connection, so a
// late completion of an old connection cannot touch the new one; each ends exactly once.
class WsRoomService::Network {
  public:
    Network(WsRoomService& owner, WsRoomAddress address, const WsRoomTrust& trust,
            const WsRoomTiming& timing)
        : owner_(owner),
          address_(std::move(address)),
          pingAfter_(durationOf(timing.pingAfterSilenceSeconds)),
          pongDeadline_(durationOf(timing.pongDeadlineSeconds)),
          firstPause_(durationOf(timing.firstRetrySeconds)),
          longestPause_(durationOf(timing.longestRetrySeconds)),
          reconnectWindow_(durationOf(timing.reconnectWindowSeconds)),
          tlsContext_(net::ssl::context::tls_client),
          trustProblem_(address_.secure ? room_tls::setUpTrust(tlsContext_, trust) : std::nullopt),
          work_(net::make_work_guard(ioc_)),
          thread_([this] { ioc_.run(); }) {}

    ~Network() {
        // A service that goes away says goodbye, so the server lets its room go at once
        // rather than keeping the place for a client that will not come back; waiting for
        // the close costs one round trip, at most the limit.
        auto closed = std::make_shared<std::promise<void>>();
        std::future<void> done = closed->get_future();
        net::post(ioc_, [this, closed] {
            if (!current_) return closed->set_value();
            current_->closeQuietly([closed] { closed->set_value(); });
        });
        done.wait_for(std::chrono::milliseconds(500));
        net::post(ioc_, [this] {
            stopReconnecting();
            if (current_) current_->abandon();
            current_.reset();
        });
        work_.reset();
        ioc_.stop();
        thread_.join();
    }

    void open(std::string hello) {
        net::post(ioc_, [this, hello = std::move(hello)]() mutable {
            forgetSeat();
            stopReconnecting();
            hello_ = std::move(hello);
            startAttempt({hello_});
        });
    }

    // Calls are kept until the room echoes them, so that those lost with a dropped
    // connection go out again once it is back; while it is coming back everything waits.
    void send(std::string frame, bool isCall) {
        net::post(ioc_, [this, isCall, frame = std::move(frame)]() mutable {
            if (isCall && !token_.empty()) unechoed_.push_back(frame);
            if (reconnecting_ || awaitingReplay_) {
                if (!isCall) deferred_.push_back(std::move(frame));
                return;
            }
            if (current_) current_->enqueue(std::move(frame));
        });
    }

    void close() {
        net::post(ioc_, [this] {
            if (retryPending_) {
                // Between two attempts there is no connection to close.
                stopReconnecting();
                forgetSeat();
                return pushDisconnected("disconnected by the client");
            }
            if (current_) current_->closeByClient();
        });
    }

    void drop() {
        net::post(ioc_, [this] {
            if (current_) current_->drop();
        });
    }

  private:
    class Attempt {
      public:
        virtual ~Attempt() = default;
        // `first`: the frames that open the session (hello, and resume on the way back).
        virtual void start(std::vector<std::string> first) = 0;
        // Ends the connection as a network loss would: no close frame.
        virtual void drop() = 0;
        // Says goodbye with this reason given to the game.
        virtual void closeWithCause(std::string cause) = 0;
        virtual void enqueue(std::string frame) = 0;
        virtual void closeByClient() = 0;
        // The same without an event; `ended` runs once the connection is over.
        virtual void closeQuietly(std::function<void()> ended) = 0;
        // The service object is going away: stop without queuing events.
        virtual void abandon() = 0;
    };

    template <class Stream>
    class Connection : public Attempt, public std::enable_shared_from_this<Connection<Stream>> {
        static constexpr bool tls = std::is_same_v<Stream, TlsStream>;

      public:
        template <class... StreamArgs>
        explicit Connection(Network& network, StreamArgs&... streamArgs)
            : network_(network),
              resolver_(network.ioc_),
              ws_(network.ioc_, streamArgs...),
              silenceTimer_(network.ioc_) {}

        void start(std::vector<std::string> first) override {
            for (std::string& frame : first) outbox_.push_back(std::move(frame));
            if (network_.trustProblem_) return end(*network_.trustProblem_);
            resolver_.async_resolve(
                network_.address_.host, std::to_string(network_.address_.port),
                [self = this->shared_from_this()](beast::error_code ec,
                                                  tcp::resolver::results_type results) {
                    if (ec) return self->end("cannot resolve the room service: " + ec.message());
                    self->connectTo(results);
                });
        }

        void enqueue(std::string frame) override {
            if (ended_ || closing_) return;
            outbox_.push_back(std::move(frame));
            if (open_ && !writing_) writeNext();
        }

        void closeByClient() override {
            if (ended_) return;
            cause_ = "disconnected by the client";
            if (!open_) {
                beast::get_lowest_layer(ws_).close();
                return;
            }
            closing_ = true;
            if (!writing_) closeNow();
        }

        void drop() override { endConnection(beast::get_lowest_layer(ws_)); }

        void closeWithCause(std::string cause) override {
            closeByClient();
            cause_ = std::move(cause);
        }

        void closeQuietly(std::function<void()> ended) override {
            if (ended_) return ended();
            silent_ = true;
            onEnd_ = std::move(ended);
            closeByClient();
        }

        void abandon() override {
            silent_ = true;
            ended_ = true;
            endConnection(beast::get_lowest_layer(ws_));
            silenceTimer_.cancel();
        }

      private:
        void connectTo(const tcp::resolver::results_type& results) {
            beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(10));
            beast::get_lowest_layer(ws_).async_connect(
                results,
                [self = this->shared_from_this()](beast::error_code ec, const tcp::endpoint&) {
                    if (ec) return self->end("cannot reach the room service: " + ec.message());
                    beast::error_code ignored;
                    beast::get_lowest_layer(self->ws_).socket().set_option(tcp::no_delay(true),
                                                                           ignored);
                    if constexpr (tls)
                        self->tlsHandshake();
                    else
                        self->handshake();
                });
        }

        // Runs under the connect's deadline, so a server that never answers cannot hold
        // the attempt open.
        void tlsHandshake() {
            if (ended_) return;
            SSL* ssl = ws_.next_layer().native_handle();
            if (auto problem = room_tls::expectHost(ssl, network_.address_.host))
                return end(*problem);
            beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(10));
            ws_.next_layer().async_handshake(
                net::ssl::stream_base::client,
                [self = this->shared_from_this(), ssl](beast::error_code ec) {
                    if (ec) return self->end(room_tls::tlsFailure(ssl, ec));
                    self->handshake();
                });
        }

        void handshake() {
            if (ended_) return;
            beast::get_lowest_layer(ws_).expires_never();
            websocket::stream_base::timeout timeout{};
            timeout.handshake_timeout = std::chrono::seconds(10);
            timeout.idle_timeout = websocket::stream_base::none();
            timeout.keep_alive_pings = false;
            ws_.set_option(timeout);
            ws_.read_message_max(maxServerFrameBytes);
            const std::string& name = network_.address_.host;
            // The Host header names an IPv6 literal in brackets.
            std::string host = (name.find(':') == std::string::npos ? name : "[" + name + "]") +
                               ":" + std::to_string(network_.address_.port);
            ws_.async_handshake(host, network_.address_.path,
                                [self = this->shared_from_this()](beast::error_code ec) {
                                    if (ec) return self->end("handshake failed: " + ec.message());
                                    self->open_ = true;
                                    if (self->closing_) return self->closeNow();
                                    if (!self->outbox_.empty()) self->writeNext();
                                    self->heard();
                                    self->read();
                                });
        }

        void read() {
            ws_.async_read(
                buffer_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                    if (ec)
                        return self->end(self->cause_.empty() ? "connection lost: " + ec.message()
                                                              : self->cause_);
                    std::string text = beast::buffers_to_string(self->buffer_.data());
                    self->buffer_.consume(self->buffer_.size());
                    self->heard();
                    self->onFrame(text);
                    self->read();
                });
        }

        void onFrame(const std::string& text) {
            if (ended_) return;
            if (room_frames::isShutdownFrame(text)) {
                cause_ = "server shutting down";
                return;
            }
            network_.onFrame(this, text);
        }

        void writeNext() {
            writing_ = true;
            ws_.text(true);
            ws_.async_write(net::buffer(outbox_.front()),
                            [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                                self->writing_ = false;
                                if (ec) return;  // the read ends the connection
                                self->outbox_.pop_front();
                                if (!self->outbox_.empty()) return self->writeNext();
                                if (self->closing_) self->closeNow();
                            });
        }

        void closeNow() {
            ws_.async_close(websocket::close_code::normal,
                            [self = this->shared_from_this()](beast::error_code) {});
        }

        // Every frame from the server is a sign of life. After a silence a ping asks for
        // one; when that goes unanswered too, the link is dead even though no error came,
        // and the connection ends as a loss (the place in a room is then resumed).
        void heard() {
            pinged_ = false;
            watchSilence(network_.pingAfter_);
        }

        void watchSilence(std::chrono::steady_clock::duration wait) {
            silenceTimer_.expires_after(wait);
            silenceTimer_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
                if (ec || self->ended_) return;
                if (self->pinged_) return self->end("connection lost: the server went silent");
                self->pinged_ = true;
                self->enqueue(room_frames::pingFrame());
                self->watchSilence(self->network_.pongDeadline_);
            });
        }

        void end(const std::string& cause) {
            if (ended_) return;
            ended_ = true;
            silenceTimer_.cancel();
            endConnection(beast::get_lowest_layer(ws_));
            if (onEnd_) std::exchange(onEnd_, nullptr)();
            if (silent_) return;
            // A cause of our own (a goodbye, the server's shutdown) is final; a loss is not.
            network_.connectionEnded(this, cause, !cause_.empty());
        }

        Network& network_;
        tcp::resolver resolver_;
        Stream ws_;
        net::steady_timer silenceTimer_;
        beast::flat_buffer buffer_;
        std::deque<std::string> outbox_;
        std::string cause_;
        bool open_ = false;
        bool writing_ = false;
        bool closing_ = false;
        bool ended_ = false;
        bool silent_ = false;
        bool pinged_ = false;  // the silence's ping is out, unanswered
        std::function<void()> onEnd_;
    };

    void startAttempt(std::vector<std::string> first) {
        if (current_) current_->abandon();
        if (address_.secure)
            current_ = std::make_shared<Connection<TlsStream>>(*this, tlsContext_);
        else
            current_ = std::make_shared<Connection<PlainStream>>(*this);
        current_->start(std::move(first));
    }

    void push(RoomEvent event) { owner_.pushEvent(std::move(event)); }
    void pushDisconnected(std::string cause) {
        RoomEvent event;
        event.kind = RoomEvent::Kind::disconnected;
        event.text = std::move(cause);
        push(std::move(event));
    }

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
        retryTimer_.cancel();
    }

    // Every frame of the current connection; frames of a replaced one are late and dropped.
    void onFrame(Attempt* from, const std::string& text) {
        if (from != current_.get()) return;
        auto event = room_frames::eventOfFrame(text);
        if (!event) return;
        using Kind = RoomEvent::Kind;
        switch (event->kind) {
            case Kind::connectedToMaster:
                if (event->text == "left") forgetSeat();
                if (reconnecting_) return;  // the answer to the hello on the way back
                break;
            case Kind::joinedRoom:
                forgetSeat();
                token_ = event->resumeToken;
                lastSeq_ = event->seq;
                localActor_ = event->localActor;
                break;
            case Kind::resumed:
                reconnecting_ = false;
                awaitingReplay_ = true;
                replayUntil_ = event->replayTo;
                roomSeqAtResume_ = event->seq;
                push(std::move(*event));
                return afterReplay();
            case Kind::resumeFailed:
                forgetSeat();
                stopReconnecting();
                return current_->closeWithCause("could not return to the room: " + event->text);
            default:
                if (event->seq != 0) {
                    if (event->seq <= lastSeq_) return;  // had it already
                    lastSeq_ = event->seq;
                }
                if (event->kind == Kind::call && event->player.actorNumber == localActor_ &&
                    !unechoed_.empty()) {
                    unechoed_.pop_front();
                }
                break;
        }
        push(std::move(*event));
        afterReplay();
    }

    // Once the missed frames are in, the calls the room never got go again, then whatever
    // waited.
    void afterReplay() {
        if (!awaitingReplay_ || lastSeq_ < replayUntil_) return;
        awaitingReplay_ = false;
        // The frames in between were about this client itself and never come to it.
        lastSeq_ = std::max(lastSeq_, roomSeqAtResume_);
        for (const std::string& call : unechoed_) current_->enqueue(call);
        for (std::string& frame : deferred_) current_->enqueue(std::move(frame));
        deferred_.clear();
    }

    void connectionEnded(Attempt* from, const std::string& cause, bool goodbye) {
        if (from != current_.get()) return;
        if (goodbye || token_.empty()) {
            stopReconnecting();
            forgetSeat();
            return pushDisconnected(cause);
        }
        auto now = std::chrono::steady_clock::now();
        if (!reconnecting_) {
            reconnecting_ = true;
            giveUpAt_ = now + reconnectWindow_;
            pause_ = firstPause_;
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
        retryTimer_.expires_after(pause_);
        pause_ = std::min(pause_ * 2, longestPause_);
        retryTimer_.async_wait([this](beast::error_code ec) {
            if (ec || !retryPending_) return;
            retryPending_ = false;
            startAttempt({hello_, room_frames::resumeFrame(token_, lastSeq_)});
        });
    }

    static std::chrono::steady_clock::duration durationOf(double seconds) {
        return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(seconds));
    }

    WsRoomService& owner_;
    WsRoomAddress address_;
    // WsRoomTiming's, read on the network thread.
    std::chrono::steady_clock::duration pingAfter_, pongDeadline_;
    std::chrono::steady_clock::duration firstPause_, longestPause_, reconnectWindow_;
    // Declared before the io_context: connections that its destruction releases still
    // refer to it.
    net::ssl::context tlsContext_;
    std::optional<std::string> trustProblem_;  // set: every attempt ends with it
    net::io_context ioc_;
    net::executor_work_guard<net::io_context::executor_type> work_;
    std::shared_ptr<Attempt> current_;
    // The room's seat and what a return needs; on the network thread only.
    std::string hello_;
    std::string token_;
    std::uint64_t lastSeq_ = 0;
    int localActor_ = 0;
    std::deque<std::string> unechoed_;  // own calls the room has not echoed yet
    std::deque<std::string> deferred_;  // other requests made while coming back
    bool reconnecting_ = false;
    bool awaitingReplay_ = false;
    std::uint64_t replayUntil_ = 0;      // the last missed frame of a replay
    std::uint64_t roomSeqAtResume_ = 0;  // the room's seq when the replay began
    bool retryPending_ = false;
    std::chrono::steady_clock::duration pause_ = firstPause_;
    std::chrono::steady_clock::time_point giveUpAt_;
    net::steady_timer retryTimer_{ioc_};
    std::thread thread_;
};

WsRoomService::WsRoomService(WsRoomAddress address, WsRoomTrust trust, WsRoomTiming timing)
    : network_(std::make_unique<Network>(*this, std::move(address), trust, timing)) {}

WsRoomService::~WsRoomService() = default;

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
    markConnectStarted();
    network_->open(room_frames::helloFrame(settings.appVersion, settings.nickname));
    return true;
}

void WsRoomService::disconnect() {
    if (!connecting()) return;
    network_->close();
}

}  // namespace engine

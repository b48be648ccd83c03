#include "services/rooms/server.h"

#include <spdlog/spdlog.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <deque>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "services/rooms/lobby.h"
#include "services/rooms/session_rules.h"

namespace rooms {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
// Sockets bound to one io_context's own executor type: a type-erased executor would be copied
// and queried on every operation of the busiest path.
using Socket = net::basic_stream_socket<tcp, net::io_context::executor_type>;
using PlainStream = beast::basic_stream<tcp, net::io_context::executor_type>;
using TlsStream = beast::ssl_stream<PlainStream>;

namespace {

Socket& socketOf(Socket& socket) {
    return socket;
}
Socket& socketOf(PlainStream& stream) {
    return stream.socket();
}

std::chrono::steady_clock::duration seconds(double value) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(value));
}

// The errors every closing connection produces; anything else is worth a log line.
bool expectedError(const beast::error_code& ec) {
    return ec == net::error::operation_aborted || ec == websocket::error::closed ||
           ec == net::error::eof || ec == beast::error::timeout ||
           ec == net::error::connection_reset || ec == net::error::broken_pipe ||
           ec == http::error::end_of_stream;
}

}  // namespace

// What the server needs of every WebSocket session, whatever its stream.
class SessionBase : public Peer {
  public:
    virtual void beginShutdown() = 0;
    // On the session's own thread: hands the frames other threads queued to the writer.
    virtual void drainInbox() = 0;
};

// Sessions of one io_context that other threads queued frames for. A room's members may live
// on different threads; collecting them here costs one post per batch instead of one per
// frame, which is most of the price of a call between two threads.
class Mailbox {
  public:
    explicit Mailbox(net::io_context& context) : context_(context) {}

    net::io_context& context() { return context_; }

    // Thread-safe. The session's frames are already in its own inbox, in order.
    void schedule(std::shared_ptr<SessionBase> session) {
        {
            std::lock_guard lock(mutex_);
            ready_.push_back(std::move(session));
            if (drainPosted_) return;
            drainPosted_ = true;
        }
        net::post(context_, [this] { drain(); });
    }

  private:
    void drain() {
        std::vector<std::shared_ptr<SessionBase>> batch;
        {
            std::lock_guard lock(mutex_);
            batch.swap(ready_);
            drainPosted_ = false;
        }
        for (auto& session : batch) session->drainInbox();
    }

    net::io_context& context_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<SessionBase>> ready_;
    bool drainPosted_ = false;
};

class Server::Impl {
  public:
    explicit Impl(ServerConfig config)
        : config(std::move(config)),
          lobby(this->config.limits),
          contexts(makeContexts(this->config.threads)),
          ioc(*contexts.front()),
          acceptor(ioc),
          statsTimer(ioc),
          drainTimer(ioc),
          signals(ioc) {
        for (auto& context : contexts) {
            guards.push_back(net::make_work_guard(*context));
            mailboxes.push_back(std::make_unique<Mailbox>(*context));
        }
    }

    // One single-threaded io_context per thread: a session's handlers all run on its
    // context's thread, which serialises them without a strand's locking.
    static std::vector<std::unique_ptr<net::io_context>> makeContexts(int count) {
        std::vector<std::unique_ptr<net::io_context>> made;
        for (int i = 0; i < count; ++i) made.push_back(std::make_unique<net::io_context>(1));
        return made;
    }
    net::io_context& nextContext() { return *contexts[nextContextIndex++ % contexts.size()]; }
    void stopAll() {
        for (auto& context : contexts) context->stop();
    }

    void start();
    void run(bool handleSignals);
    void shutdown();
    void accept();
    void welcome(Socket socket);
    void loadTls();
    void scheduleStats();
    void checkDrained();

    void registerSession(const std::shared_ptr<SessionBase>& session);
    void unregisterSession(SessionBase* session);
    std::size_t connectionCount() const {
        std::lock_guard lock(sessionsMutex);
        return sessions.size() + pendingHttp;
    }

    // Declared before the io_context: sessions that the io_context destroys last touch
    // these in their destructors.
    ServerConfig config;
    mutable std::mutex sessionsMutex;
    std::map<SessionBase*, std::weak_ptr<SessionBase>> sessions;
    std::size_t pendingHttp = 0;  // connections still in their first HTTP request
    Lobby lobby;
    std::atomic<bool> stopping{false};
    Clock::time_point drainDeadline;
    std::uint64_t callsAtLastStats = 0;
    unsigned short boundPort = 0;
    std::optional<net::ssl::context> tls;  // set when a certificate is configured

    std::vector<std::unique_ptr<net::io_context>> contexts;
    std::vector<net::executor_work_guard<net::io_context::executor_type>> guards;
    // After the contexts: sessions still waiting in a mailbox go before their io_context.
    std::vector<std::unique_ptr<Mailbox>> mailboxes;
    Mailbox& mailboxOf(net::io_context& context) {
        for (auto& mailbox : mailboxes) {
            if (&mailbox->context() == &context) return *mailbox;
        }
        throw std::logic_error("a session outside the server's contexts");
    }
    std::size_t nextContextIndex = 0;
    net::io_context& ioc;  // the first context: acceptor, timers, signals
    net::basic_socket_acceptor<tcp, net::io_context::executor_type> acceptor;
    net::steady_timer statsTimer;
    net::steady_timer drainTimer;
    net::signal_set signals;
};

// One WebSocket client, over plain TCP or TLS. All handlers run on the thread of the
// session's io_context; deliver() hands frames there from any thread. The write queue has one
// writer: a frame is queued and, if no write is running, the write starts.
template <class Stream>
class WsSession : public SessionBase, public std::enable_shared_from_this<WsSession<Stream>> {
  public:
    WsSession(Stream&& stream, Server::Impl* server)
        : ws_(std::move(stream)),
          server_(std::move(server)),
          context_(static_cast<net::io_context&>(
              net::query(ws_.get_executor(), net::execution::context))),
          mailbox_(server_->mailboxOf(context_)),
          idleTimer_(ws_.get_executor()),
          rules_(server_->config) {}

    void run(http::request<http::string_body> request) {
        websocket::stream_base::timeout timeout{};
        timeout.handshake_timeout = seconds(server_->config.handshakeTimeoutSeconds);
        // Silence, dead peers included, is judged by idleTimer_: Beast's own idle timer would
        // be re-armed on every read, which costs more than the read at high call rates.
        timeout.idle_timeout = websocket::stream_base::none();
        timeout.keep_alive_pings = false;
        ws_.set_option(timeout);
        // Frames a little over the limit are read and answered with an error; far larger
        // ones end the connection (close code 1009) before they are buffered.
        ws_.read_message_max(server_->config.limits.maxFrameBytes * 4);
        ws_.write_buffer_bytes(4096);
        // A WebSocket ping is a sign of life too (the stream owns the callback, so `this`
        // cannot outlive it).
        ws_.control_callback(
            [this](websocket::frame_type, beast::string_view) { lastFrame_ = Clock::now(); });
        ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
            response.set(http::field::server, "kuzo-rooms");
        }));
        ws_.async_accept(request,
                         beast::bind_front_handler(&WsSession::onAccept, this->shared_from_this()));
    }

    // Frames are kept in arrival order in the inbox: the order of posted handlers is not
    // enough, because asio runs a thread's own posts after those of other threads.
    void deliver(Frame frame) override {
        {
            std::lock_guard lock(inboxMutex_);
            // On our own thread with nothing waiting, the frame can be queued at once.
            bool direct =
                !drainPosted_ && inbox_.empty() && context_.get_executor().running_in_this_thread();
            if (!direct) {
                inbox_.push_back(std::move(frame));
                if (drainPosted_) return;
                drainPosted_ = true;
            }
        }
        if (frame) return enqueue(std::move(frame));
        mailbox_.schedule(this->shared_from_this());
    }

    // A direct answer drains too, so the session may find its inbox already empty here.
    void drainInbox() override {
        std::vector<Frame> arrived;
        {
            std::lock_guard lock(inboxMutex_);
            arrived.swap(inbox_);
            drainPosted_ = false;
        }
        for (Frame& frame : arrived) enqueue(std::move(frame));
    }

    // Posted by the server's shutdown: say why, then close cleanly.
    void beginShutdown() override {
        net::post(ws_.get_executor(), [self = this->shared_from_this()] {
            self->enqueue(
                std::make_shared<const std::string>(encodeShutdown("server shutting down")));
            self->closeAfterWrites(websocket::close_code::going_away);
        });
    }

  private:
    void onAccept(beast::error_code ec) {
        if (ec) {
            if (!expectedError(ec)) spdlog::debug("websocket handshake failed: {}", ec.message());
            return;
        }
        server_->registerSession(this->shared_from_this());
        registered_ = true;
        if (server_->stopping) {
            beginShutdown();
        }
        lastFrame_ = Clock::now();
        armIdleTimer(lastFrame_ + seconds(server_->config.idleTimeoutSeconds));
        read();
    }

    void read() {
        ws_.async_read(buffer_,
                       beast::bind_front_handler(&WsSession::onRead, this->shared_from_this()));
    }

    void onRead(beast::error_code ec, std::size_t) {
        if (ec) {
            if (!expectedError(ec)) spdlog::debug("read ended: {}", ec.message());
            end();
            return;
        }
        lastFrame_ = Clock::now();
        // A flat buffer is one block: the parser reads the frame where it lies.
        std::string_view text(static_cast<const char*>(buffer_.data().data()), buffer_.size());
        if (!ws_.got_text()) {
            reply(SessionRules::binaryFrameError());
        } else {
            handleFrame(text);
        }
        buffer_.consume(buffer_.size());
        if (!closing_) read();
    }

    void handleFrame(std::string_view text) {
        SessionRules::Verdict verdict = rules_.admit(lastFrame_);
        if (verdict == SessionRules::Verdict::drop) {
            spdlog::info("dropping a flooding client");
            reply(SessionRules::rateLimitedError());
            closeAfterWrites(websocket::close_code::policy_error);
            return;
        }
        ParseResult parsed = parseClientFrame(text, server_->config.limits);
        if (auto* error = std::get_if<ProtocolError>(&parsed)) {
            reply(*error);
            return;
        }
        perform(std::get<Request>(parsed));
    }

    // Answers with an error frame and counts it; too many in a minute drop the client.
    void reply(const ProtocolError& error) {
        send(encodeError(error));
        if (rules_.countBadFrame(Clock::now())) {
            spdlog::info("dropping a client that keeps sending bad frames");
            closeAfterWrites(websocket::close_code::policy_error);
        }
    }

    // A direct answer goes after the room frames that arrived before it.
    void send(std::string text) {
        drainInbox();
        enqueue(std::make_shared<const std::string>(std::move(text)));
    }

    void perform(const Request& request) {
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
    }

    void onHello(const HelloRequest& hello) {
        if (rules_.greeted()) return reply({protocolError::helloFirst, "hello twice", "hello"});
        rules_.greet(hello.version, hello.nickname);
        send(encodeConnected());
    }

    void onJoinLobby() {
        if (server_->lobby.leave(this, false)) {
            // Joining the lobby from a room is a leave first, as on the client side.
            send(encodeLeft());
        }
        send(encodeJoinedLobby());
    }

    bool refuseWhileStopping(const char* event) {
        if (!server_->stopping) return false;
        send(encodeFailure(event, failure::notAllowed, "server shutting down"));
        return true;
    }

    void onJoinRandom(const JoinRandomRequest& request) {
        if (refuseWhileStopping("joinRandomFailed")) return;
        JoinOutcome outcome =
            server_->lobby.joinRandom(this->shared_from_this(), rules_.version(), request.expected,
                                      request.maxPlayers, rules_.nicknameFor(request.nickname));
        settle(outcome, "joinRandomFailed");
    }

    void onJoinRandomOrCreate(const JoinRandomOrCreateRequest& request) {
        if (refuseWhileStopping("joinRandomFailed")) return;
        JoinOutcome outcome =
            server_->lobby.joinRandomOrCreate(this->shared_from_this(), rules_.version(), request,
                                              rules_.nicknameFor(request.nickname));
        settle(outcome, "joinRandomFailed");
    }

    void onJoin(const JoinRequest& request) {
        if (refuseWhileStopping("joinFailed")) return;
        JoinOutcome outcome =
            server_->lobby.joinByName(this->shared_from_this(), rules_.version(), request.name,
                                      rules_.nicknameFor(request.nickname));
        settle(outcome, "joinFailed");
    }

    void onCreate(const CreateRequest& request) {
        if (refuseWhileStopping("createFailed")) return;
        JoinOutcome outcome = server_->lobby.create(this->shared_from_this(), rules_.version(),
                                                    request, rules_.nicknameFor(request.nickname));
        settle(outcome, "createFailed");
    }

    // Keeps the joined room for calls, or reports the failure under the request's event.
    void settle(JoinOutcome& outcome, const char* failureEvent) {
        if (outcome.joined) {
            room_ = std::move(outcome.room);
            return;
        }
        send(encodeFailure(failureEvent, outcome.code, outcome.message));
    }

    void onLeave() {
        // Leaving when not in a room still answers "left", so the client's state settles.
        if (!server_->lobby.leave(this, true)) send(encodeLeft());
    }

    void onCall(const CallRequest& call) {
        if (!server_->lobby.call(room_, this, call.name, call.args)) {
            reply({protocolError::notInRoom, "not in a room", "call"});
        }
    }

    void enqueue(Frame frame) {
        if (ended_ || closing_) return;
        if (outbox_.size() >= static_cast<std::size_t>(server_->config.maxQueuedFrames)) {
            // The client does not read: drop it instead of buffering without end.
            spdlog::info("dropping a client that does not read");
            outbox_.clear();
            socketOf(beast::get_lowest_layer(ws_)).close();
            return;
        }
        outbox_.push_back(std::move(frame));
        if (!writing_) writeNext();
    }

    void writeNext() {
        writing_ = true;
        ws_.text(true);
        ws_.async_write(net::buffer(*outbox_.front()),
                        beast::bind_front_handler(&WsSession::onWrite, this->shared_from_this()));
    }

    void onWrite(beast::error_code ec, std::size_t) {
        writing_ = false;
        if (ec) {
            outbox_.clear();
            if (!expectedError(ec)) spdlog::debug("write failed: {}", ec.message());
            return;  // the pending read ends the session
        }
        outbox_.pop_front();
        if (!outbox_.empty()) return writeNext();
        if (closeRequested_) closeNow();
    }

    void closeAfterWrites(websocket::close_code code) {
        if (closeRequested_) return;
        closeRequested_ = true;
        closeCode_ = code;
        if (!writing_) closeNow();
    }

    void closeNow() {
        if (closing_ || ended_) return;
        closing_ = true;
        ws_.async_close(closeCode_, [self = this->shared_from_this()](beast::error_code) {
            // The pending read completes with "closed" and ends the session.
        });
    }

    void armIdleTimer(Clock::time_point deadline) {
        idleTimer_.expires_at(deadline);
        idleTimer_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
            if (ec || self->ended_) return;
            Clock::time_point due =
                self->lastFrame_ + seconds(self->server_->config.idleTimeoutSeconds);
            if (Clock::now() < due) return self->armIdleTimer(due);
            spdlog::debug("closing an idle connection");
            self->closeAfterWrites(websocket::close_code::normal);
            // A peer that does not answer the close is cut off by the handshake timeout.
        });
    }

    // The connection is over: leave the room at once so the others' counts are right.
    void end() {
        if (ended_) return;
        ended_ = true;
        outbox_.clear();
        idleTimer_.cancel();
        server_->lobby.leave(this, false);
        if (registered_) server_->unregisterSession(this);
    }

    websocket::stream<Stream> ws_;
    Server::Impl* server_;
    net::io_context& context_;  // every session's executor belongs to one of the contexts
    Mailbox& mailbox_;          // of context_
    net::steady_timer idleTimer_;
    SessionRules rules_;
    RoomHandle room_;  // the room last joined; the lobby checks that we are still in it
    beast::flat_buffer buffer_;
    std::deque<Frame> outbox_;
    std::mutex inboxMutex_;
    std::vector<Frame> inbox_;
    bool drainPosted_ = false;  // the session waits in mailbox_, or its thread drains at once
    Clock::time_point lastFrame_;
    websocket::close_code closeCode_ = websocket::close_code::normal;
    bool writing_ = false;
    bool closeRequested_ = false;
    bool closing_ = false;
    bool ended_ = false;
    bool registered_ = false;
};

// The first request of every connection: a WebSocket upgrade, or /healthz.
template <class Stream>
class HttpSession : public std::enable_shared_from_this<HttpSession<Stream>> {
  public:
    HttpSession(Stream&& stream, Server::Impl* server)
        : stream_(std::move(stream)), server_(server) {
        std::lock_guard lock(server_->sessionsMutex);
        ++server_->pendingHttp;
    }

    void run() {
        parser_.emplace();
        parser_->header_limit(8 * 1024);
        parser_->body_limit(4 * 1024);
        beast::get_lowest_layer(stream_).expires_after(
            seconds(server_->config.handshakeTimeoutSeconds));
        http::async_read(stream_, buffer_, *parser_,
                         beast::bind_front_handler(&HttpSession::onRead, this->shared_from_this()));
    }

    ~HttpSession() {
        std::lock_guard lock(server_->sessionsMutex);
        --server_->pendingHttp;
    }

  private:
    // A plain WebSocket runs on the bare socket: the HTTP phase's timeout layer is not needed
    // once the WebSocket keeps its own timeouts, and it costs on every read and write.
    static constexpr bool plain = std::is_same_v<Stream, PlainStream>;
    using WsStream = std::conditional_t<plain, Socket, Stream>;
    WsStream webSocketStream() {
        if constexpr (plain) {
            return stream_.release_socket();
        } else {
            return std::move(stream_);
        }
    }

    void onRead(beast::error_code ec, std::size_t) {
        if (ec) return;
        http::request<http::string_body> request = parser_->release();
        if (websocket::is_upgrade(request)) return upgrade(std::move(request));
        if (request.target() == "/healthz" && request.method() == http::verb::get) {
            return answer(health());
        }
        http::response<http::string_body> response{http::status::not_found, request.version()};
        response.set(http::field::content_type, "text/plain");
        response.body() = "not found\n";
        answer(std::move(response));
    }

    void upgrade(http::request<http::string_body> request) {
        if (server_->stopping ||
            server_->connectionCount() > std::size_t(server_->config.maxConnections)) {
            http::response<http::string_body> response{http::status::service_unavailable, 11};
            response.body() = "busy\n";
            return answer(std::move(response));
        }
        beast::get_lowest_layer(stream_).expires_never();  // the WebSocket keeps its own
        std::make_shared<WsSession<WsStream>>(webSocketStream(), server_)->run(std::move(request));
    }

    http::response<http::string_body> health() {
        bool stopping = server_->stopping;
        http::response<http::string_body> response{
            stopping ? http::status::service_unavailable : http::status::ok, 11};
        response.set(http::field::content_type, "application/json");
        response.body() = std::string(R"({"status":")") + (stopping ? "stopping" : "ok") +
                          R"(","connections":)" + std::to_string(server_->connectionCount()) +
                          R"(,"rooms":)" + std::to_string(server_->lobby.roomCount()) + "}";
        return response;
    }

    void answer(http::response<http::string_body> response) {
        response.keep_alive(false);
        response.prepare_payload();
        response_ = std::make_shared<http::response<http::string_body>>(std::move(response));
        http::async_write(stream_, *response_,
                          [self = this->shared_from_this()](beast::error_code, std::size_t) {
                              beast::error_code ignored;
                              beast::get_lowest_layer(self->stream_)
                                  .socket()
                                  .shutdown(tcp::socket::shutdown_send, ignored);
                          });
    }

    Stream stream_;
    Server::Impl* server_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::shared_ptr<http::response<http::string_body>> response_;
};

void Server::Impl::start() {
    loadTls();
    beast::error_code ec;
    auto address = net::ip::make_address(config.host, ec);
    if (ec) throw std::runtime_error("bad host " + config.host + ": " + ec.message());
    tcp::endpoint endpoint{address, static_cast<unsigned short>(config.port)};
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        throw std::runtime_error("cannot listen on " + config.host + ":" +
                                 std::to_string(config.port) + ": " + ec.message());
    }
    boundPort = acceptor.local_endpoint().port();
    accept();
    scheduleStats();
}

void Server::Impl::accept() {
    acceptor.async_accept(nextContext(), [self = this](beast::error_code ec, Socket socket) {
        if (ec == net::error::operation_aborted || !self->acceptor.is_open()) return;
        if (ec) {
            // Out of descriptors or similar: keep accepting, the next may succeed.
            spdlog::warn("accept failed: {}", ec.message());
        } else {
            self->welcome(std::move(socket));
        }
        self->accept();
    });
}

void Server::Impl::welcome(Socket socket) {
    // Calls are small and latency matters more than packet count.
    beast::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    if (!tls) {
        std::make_shared<HttpSession<PlainStream>>(PlainStream(std::move(socket)), this)->run();
        return;
    }
    auto stream = std::make_shared<TlsStream>(PlainStream(std::move(socket)), *tls);
    beast::get_lowest_layer(*stream).expires_after(seconds(config.handshakeTimeoutSeconds));
    stream->async_handshake(
        net::ssl::stream_base::server, [self = this, stream](beast::error_code ec) {
            if (ec) return;  // scanners and plain clients end here
            std::make_shared<HttpSession<TlsStream>>(std::move(*stream), self)->run();
        });
}

void Server::Impl::loadTls() {
    if (config.tlsCertFile.empty()) return;
    tls.emplace(net::ssl::context::tls_server);
    tls->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                     net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 |
                     net::ssl::context::no_tlsv1_1);
    beast::error_code ec;
    tls->use_certificate_chain_file(config.tlsCertFile, ec);
    if (!ec) tls->use_private_key_file(config.tlsKeyFile, net::ssl::context::pem, ec);
    if (ec) throw std::runtime_error("cannot load the TLS certificate or key: " + ec.message());
}

void Server::Impl::scheduleStats() {
    if (config.statsIntervalSeconds <= 0) return;
    statsTimer.expires_after(seconds(config.statsIntervalSeconds));
    statsTimer.async_wait([self = this](beast::error_code ec) {
        if (ec || self->stopping) return;
        std::uint64_t calls = self->lobby.callCount();
        double perSecond =
            double(calls - self->callsAtLastStats) / self->config.statsIntervalSeconds;
        self->callsAtLastStats = calls;
        spdlog::info("stats connections={} rooms={} calls={} calls_per_second={:.1f}",
                     self->connectionCount(), self->lobby.roomCount(), calls, perSecond);
        self->scheduleStats();
    });
}

void Server::Impl::registerSession(const std::shared_ptr<SessionBase>& session) {
    std::lock_guard lock(sessionsMutex);
    sessions[session.get()] = session;
}

void Server::Impl::unregisterSession(SessionBase* session) {
    std::lock_guard lock(sessionsMutex);
    sessions.erase(session);
}

void Server::Impl::shutdown() {
    net::post(acceptor.get_executor(), [self = this] {
        if (self->stopping.exchange(true)) return;
        spdlog::info("shutting down: closing {} connections", self->connectionCount());
        beast::error_code ignored;
        self->acceptor.close(ignored);
        self->statsTimer.cancel();
        self->signals.cancel();
        std::vector<std::shared_ptr<SessionBase>> open;
        {
            std::lock_guard lock(self->sessionsMutex);
            for (auto& [key, weak] : self->sessions) {
                if (auto session = weak.lock()) open.push_back(std::move(session));
            }
        }
        for (auto& session : open) session->beginShutdown();
        self->drainDeadline = Clock::now() + seconds(self->config.drainSeconds);
        self->checkDrained();
    });
}

void Server::Impl::checkDrained() {
    if (connectionCount() == 0 || Clock::now() >= drainDeadline) {
        spdlog::info("stopped with {} connections left", connectionCount());
        guards.clear();
        stopAll();
        return;
    }
    drainTimer.expires_after(std::chrono::milliseconds(20));
    drainTimer.async_wait([self = this](beast::error_code ec) {
        if (!ec) self->checkDrained();
    });
}

void Server::Impl::run(bool handleSignals) {
    if (handleSignals) {
        signals.add(SIGTERM);
        signals.add(SIGINT);
        signals.async_wait([self = this](beast::error_code ec, int signal) {
            if (ec) return;
            spdlog::info("signal {} received", signal);
            self->shutdown();
        });
    }
    std::vector<std::thread> extra;
    for (std::size_t i = 1; i < contexts.size(); ++i) {
        extra.emplace_back([this, i] { contexts[i]->run(); });
    }
    ioc.run();
    for (auto& thread : extra) thread.join();
}

Server::Server(ServerConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}

// Destroying the Impl destroys the io_context, and with it every pending handler and the
// sessions they hold.
Server::~Server() = default;

void Server::start() {
    impl_->start();
}
unsigned short Server::port() const {
    return impl_->boundPort;
}
std::string Server::host() const {
    return impl_->config.host;
}
void Server::run(bool handleSignals) {
    impl_->run(handleSignals);
}
void Server::shutdown() {
    impl_->shutdown();
}

ServerStats Server::stats() const {
    return {impl_->connectionCount(), impl_->lobby.roomCount(), impl_->lobby.callCount()};
}

}  // namespace rooms

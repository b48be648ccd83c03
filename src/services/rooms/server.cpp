// kuzo-rooms' front door: the acceptor, the first HTTP request of every connection (a
// WebSocket upgrade or /healthz), TLS, the stats line and the graceful shutdown.
#include "services/rooms/server.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <boost/beast/websocket.hpp>
#include <cerrno>
#include <stdexcept>
#include <thread>

#include "services/rooms/server_internal.h"

namespace rooms {

namespace websocket = beast::websocket;

// Keeps fractions of a second: 0.5 becomes half a second in the clock's own ticks. Anything finer
// than a tick is cut off, not rounded.
Clock::duration seconds(double value) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(value));
}

// Errors that belong to the ordinary end of a connection, such as a cancelled operation, a timeout
// or a peer that went away, as opposed to those that point to a real problem.
bool expectedError(const beast::error_code& ec) {
    return ec == net::error::operation_aborted || ec == beast::websocket::error::closed ||
           ec == net::error::eof || ec == beast::error::timeout ||
           ec == net::error::connection_reset || ec == net::error::broken_pipe ||
           ec == http::error::end_of_stream;
}

// Makes pending operations finish with an error, so that their handlers let go of the connection.
// The descriptor is left open here and is closed with the socket object. Errors are ignored
// because the peer may already be gone.
void endConnection(Socket& socket) {
    beast::error_code ignored;
    socket.cancel(ignored);
    socket.shutdown(tcp::socket::shutdown_both, ignored);
}

// The parameter hides the member of the same name and has been moved from, so the other
// initialisers read `this->config`. The acceptor, the timers and the signal set all live on the
// first context, and their handlers share its thread.
Server::Impl::Impl(ServerConfig config)
    : config(std::move(config)),
      lobby(this->config.limits, std::size_t(this->config.resumeLogFrames)),
      placement(this->config.threads),
      contexts(makeContexts(this->config.threads)),
      ioc(*contexts.front()),
      acceptor(ioc),
      acceptPauseTimer(ioc),
      statsTimer(ioc),
      drainTimer(ioc),
      signals(ioc) {
    // The guards keep each context's `run` from returning while it has nothing to do;
    // `checkDrained` removes them at the end. Mailboxes are made in the order of the contexts.
    for (auto& context : contexts) {
        guards.push_back(net::make_work_guard(*context));
        mailboxes.push_back(std::make_unique<Mailbox>(*context));
    }
}

// One single-threaded io_context per thread: a session's handlers all run on its context's
// thread, which serialises them without a strand's locking.
std::vector<std::unique_ptr<net::io_context>> Server::Impl::makeContexts(int count) {
    std::vector<std::unique_ptr<net::io_context>> made;
    for (int i = 0; i < count; ++i) made.push_back(std::make_unique<net::io_context>(1));
    return made;
}

// A session can only live on one of the server's own contexts, so finding no match is a
// programming error and throws.
Mailbox& Server::Impl::mailboxOf(net::io_context& context) {
    for (auto& mailbox : mailboxes) {
        if (&mailbox->context() == &context) return *mailbox;
    }
    throw std::logic_error("a session outside the server's contexts");
}

// The number is the context's index, which is also how the placement counts connections and how
// the stats line orders them.
int Server::Impl::threadOf(const net::io_context& context) const {
    for (std::size_t i = 0; i < contexts.size(); ++i) {
        if (contexts[i].get() == &context) return int(i);
    }
    throw std::logic_error("a session outside the server's contexts");
}

// The handler holds the timer, which would otherwise be destroyed on return and cancel its own
// wait. Nothing here cancels it when a member comes back, so `expire` has to judge from the ticket
// whether the place is still to be given up.
void Server::Impl::endGraceLater(const AwayTicket& ticket) {
    auto timer = std::make_shared<net::steady_timer>(ioc, seconds(config.reconnectGraceSeconds));
    timer->async_wait([this, timer, ticket](const beast::error_code& ec) {
        if (!ec && lobby.expire(ticket)) spdlog::debug("a member did not come back in time");
    });
}

void Server::Impl::stopAll() {
    for (auto& context : contexts) context->stop();
}

// The first request of every connection: a WebSocket upgrade, or /healthz.
template <class Stream>
class HttpSession : public PendingConnection,
                    public std::enable_shared_from_this<HttpSession<Stream>> {
  public:
    // The executor is copied out because `shed` is called from other threads and may not touch the
    // stream. `stream_` must stay declared before `executor_`, since the second is initialised
    // from the first.
    HttpSession(Stream&& stream, Server::Impl* server)
        : stream_(std::move(stream)), executor_(stream_.get_executor()), server_(server) {}

    // From the thread that accepted a newer connection: the stream itself is touched only
    // on its own thread, where the upgrade may be moving it away meanwhile. The read it
    // ends drops the last hold on this session, whose stream then closes the descriptor.
    void shed() override {
        net::post(executor_, [self = this->shared_from_this()] {
            spdlog::debug("closing the oldest connection that has not upgraded");
            endConnection(beast::get_lowest_layer(self->stream_).socket());
        });
    }

    // Must be called on an object already owned by a shared pointer. The deadline is a fixed point
    // in time, so a client sending one byte now and then does not extend it. A header over 8 KiB
    // or a body over 4 KiB makes the read fail.
    void run() {
        pendingEntry_ = server_->addPending(this->shared_from_this());
        parser_.emplace();
        parser_->header_limit(8 * 1024);
        parser_->body_limit(4 * 1024);
        beast::get_lowest_layer(stream_).expires_after(
            seconds(server_->config.handshakeTimeoutSeconds));
        http::async_read(stream_, buffer_, *parser_,
                         beast::bind_front_handler(&HttpSession::onRead, this->shared_from_this()));
    }

    ~HttpSession() override {
        // The entry exists only if `run` was called. Removing it here covers each way a connection
        // can end this phase: answered, upgraded, failed or shed.
        if (pendingEntry_) server_->removePending(*pendingEntry_);
    }

  private:
    static constexpr bool plain = std::is_same_v<Stream, PlainStream>;

    void onRead(beast::error_code ec, std::size_t) {
        // No answer is sent after a failed read. Returning drops the handler's hold on the
        // session, and the connection closes with it.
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

    // Turns the connection into a WebSocket session or answers why not. The stream is moved out on
    // success, so nothing after the start calls may use it.
    void upgrade(http::request<http::string_body> request) {
        if (server_->stopping ||
            server_->connectionCount() > std::size_t(server_->config.maxConnections)) {
            http::response<http::string_body> response{http::status::service_unavailable, 11};
            response.body() = "busy\n";
            return answer(std::move(response));
        }
        if constexpr (plain) {
            if (auto refusal = upgradeRefusal(request)) return refuseUpgrade(*refusal, request);
        }
        beast::get_lowest_layer(stream_).expires_never();  // the WebSocket keeps its own
        if constexpr (plain) {
            // The WebSocket runs on the bare socket: the HTTP phase's timeout layer is not
            // needed once the session keeps its own timeouts, and it costs on every call.
            auto early = buffer_.data();
            // Bytes the client sent right behind its request are already in `buffer_` and would be
            // lost if only the socket were passed on. The view points into that buffer, so it is
            // valid only as long as this object lives.
            std::string_view pending(static_cast<const char*>(early.data()), early.size());
            startPlainSession(stream_.release_socket(), server_, request, pending);
        } else {
            startTlsSession(std::move(stream_), server_, std::move(request));
        }
    }

    void refuseUpgrade(http::status status, const UpgradeRequest& request) {
        http::response<http::string_body> response{status, request.version()};
        response.set(http::field::content_type, "text/plain");
        // Tells a client of another WebSocket version which one we speak.
        if (status == http::status::upgrade_required) {
            response.set(http::field::sec_websocket_version, "13");
        }
        response.body() = "not a WebSocket upgrade this server can take\n";
        answer(std::move(response));
    }

    http::response<http::string_body> health() {
        // Read once, so that the status code and the body agree even if shutdown begins in
        // between. A running server answers, for example,
        // {"status":"ok","connections":3,"rooms":1}.
        bool stopping = server_->stopping;
        http::response<http::string_body> response{
            stopping ? http::status::service_unavailable : http::status::ok, 11};
        response.set(http::field::content_type, "application/json");
        response.body() = std::string(R"({"status":")") + (stopping ? "stopping" : "ok") +
                          R"(","connections":)" + std::to_string(server_->connectionCount()) +
                          R"(,"rooms":)" + std::to_string(server_->lobby.roomCount()) + "}";
        return response;
    }

    // The response moves into a shared member because the write only refers to it and must find it
    // alive until it finishes. `prepare_payload` comes after the body is set, as it works out the
    // length from it.
    void answer(http::response<http::string_body> response) {
        response.keep_alive(false);
        response.prepare_payload();
        response_ = std::make_shared<http::response<http::string_body>>(std::move(response));
        http::async_write(stream_, *response_,
                          [self = this->shared_from_this()](beast::error_code, std::size_t) {
                              beast::error_code ignored;
                              // Only the sending side is shut down, which tells the client that
                              // the answer is complete. The socket itself closes when the last
                              // hold on this session goes.
                              beast::get_lowest_layer(self->stream_)
                                  .socket()
                                  .shutdown(tcp::socket::shutdown_send, ignored);
                          });
    }

    Stream stream_;
    net::io_context::executor_type executor_;
    Server::Impl* server_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::shared_ptr<http::response<http::string_body>> response_;
    // Kept from `run` until destruction while other entries come and go, so the list type must
    // keep iterators valid across inserts and erases elsewhere.
    std::optional<Server::Impl::PendingList::iterator> pendingEntry_;
};

// Certificates and the cluster link are set up before the port is opened, so a failure there
// throws before a client can connect. Handlers started here wait until `run` is called.
void Server::Impl::start() {
    loadTls();
    if (!config.redisUrl.empty()) {
        auto address = redis::parseAddress(config.redisUrl);
        if (!address) throw std::runtime_error("bad redis address " + config.redisUrl);
        auto link = std::make_unique<ClusterLink>(*address, newNodeName());
        // Members of other nodes keep their places in our rooms as long as ours do.
        if (config.reconnectGraceSeconds > 0) {
            // Set before joining the cluster, so the timer is in place by the time members of
            // other nodes can appear.
            lobby.setGraceTimer([this](const AwayTicket& ticket) { endGraceLater(ticket); });
        }
        spdlog::info("room node {} shares its lobby through Redis at {}:{}", link->node(),
                     address->host, address->port);
        lobby.joinCluster(std::move(link));
    }
    beast::error_code ec;
    auto address = net::ip::make_address(config.host, ec);
    if (ec) throw std::runtime_error("bad host " + config.host + ": " + ec.message());
    tcp::endpoint endpoint{address, static_cast<unsigned short>(config.port)};
    acceptor.open(endpoint.protocol(), ec);
    // Lets a restarted server bind while connections of the previous run still linger in the TCP
    // stack. Each step runs only if the ones before it succeeded, so `ec` keeps the first failure.
    if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        throw std::runtime_error("cannot listen on " + config.host + ":" +
                                 std::to_string(config.port) + ": " + ec.message());
    }
    // Read back from the socket because a configured port of 0 lets the system choose one.
    boundPort = acceptor.local_endpoint().port();
    accept();
    scheduleStats();
}

// One accept is outstanding at a time, and each success starts the next. The new socket belongs to
// the context picked by `nextContext`, while this handler runs on the acceptor's thread. A closed
// acceptor ends the chain; other errors pause it.
void Server::Impl::accept() {
    acceptor.async_accept(nextContext(), [self = this](beast::error_code ec, Socket socket) {
        if (ec == net::error::operation_aborted || !self->acceptor.is_open()) return;
        if (ec) return self->pauseAccepting(ec);
        self->acceptPause.reset();
        self->welcome(std::move(socket));
        self->accept();
    });
}

// When descriptors run out, the waiting connection stays in the queue and the next accept would
// fail at once, so retrying without a pause would spin. The growing or resetting of the pause is
// left to `acceptPause`, which a success resets.
void Server::Impl::pauseAccepting(const beast::error_code& ec) {
    auto wait = acceptPause.next();
    if (acceptLogLimit.allow(Clock::now())) {
        // Two limits are told apart from other errors: the process's own and, as ENFILE, the one
        // of the whole system.
        bool outOfDescriptors = ec == net::error::no_descriptors || ec.value() == ENFILE;
        spdlog::warn(
            "accept failed: {}{}; pausing accepts for {} ms ({} more failures since "
            "the last line)",
            ec.message(), outOfDescriptors ? " (open-files limit reached)" : "", wait.count(),
            acceptLogLimit.suppressed());
    }
    acceptPauseTimer.expires_after(wait);
    acceptPauseTimer.async_wait([self = this](beast::error_code waitError) {
        if (waitError || !self->acceptor.is_open()) return;
        self->accept();
    });
}

// `sheddablePending` counts the entries not yet marked as closing. With a maximum of 2, a third
// connection raises it to 3, the oldest is marked and the count is 2 again, though the list holds
// 3 until the marked one is destroyed.
Server::Impl::PendingList::iterator Server::Impl::addPending(
    const std::shared_ptr<PendingConnection>& connection) {
    std::shared_ptr<PendingConnection> oldest;
    PendingList::iterator entry;
    {
        std::lock_guard lock(sessionsMutex);
        entry = pendingHttp.insert(pendingHttp.end(), Pending{connection});
        ++sheddablePending;
        // Each new connection past the maximum closes the oldest one not already closing.
        if (sheddablePending > std::size_t(config.maxIdleConnections)) {
            // The search finds an entry because the new one is itself unmarked. With a maximum of
            // 0 it may be the new connection that is shed.
            auto first = std::find_if(pendingHttp.begin(), pendingHttp.end(),
                                      [](const Pending& p) { return !p.shedding; });
            first->shedding = true;
            --sheddablePending;
            // Gives null if that connection is just being destroyed; its destructor then removes
            // the entry and there is nothing to shed.
            oldest = first->connection.lock();
        }
    }
    // Done after the lock is released, and `oldest` is declared outside the block for the same
    // reason: if it is the last hold, letting it go runs the destructor, which takes
    // `sessionsMutex` in `removePending`.
    if (oldest) oldest->shed();
    return entry;
}

void Server::Impl::removePending(PendingList::iterator entry) {
    std::lock_guard lock(sessionsMutex);
    // A marked entry was already taken off the count when it was chosen, so subtracting again
    // would make the count too low.
    if (!entry->shedding) --sheddablePending;
    pendingHttp.erase(entry);
}

void Server::Impl::welcome(Socket socket) {
    // Calls are small and latency matters more than packet count.
    beast::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    if (!tls) {
        std::make_shared<HttpSession<PlainStream>>(PlainStream(std::move(socket)), this)->run();
        return;
    }
    // Shared because the handshake outlives this call and its handler must own the stream. On
    // success the stream moves into the HTTP session, whose `run` sets a new deadline for the
    // request.
    auto stream = std::make_shared<TlsStream>(PlainStream(std::move(socket)), *tls);
    beast::get_lowest_layer(*stream).expires_after(seconds(config.handshakeTimeoutSeconds));
    stream->async_handshake(
        net::ssl::stream_base::server, [self = this, stream](beast::error_code ec) {
            if (ec) return;  // scanners and plain clients end here
            std::make_shared<HttpSession<TlsStream>>(std::move(*stream), self)->run();
        });
}

void Server::Impl::loadTls() {
    // Leaves `tls` without a value, which is what `welcome` tests to serve plain connections.
    if (config.tlsCertFile.empty()) return;
    tls.emplace(net::ssl::context::tls_server);
    // What remains allowed is TLS 1.2 and later.
    tls->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                     net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 |
                     net::ssl::context::no_tlsv1_1);
    beast::error_code ec;
    tls->use_certificate_chain_file(config.tlsCertFile, ec);
    if (!ec) tls->use_private_key_file(config.tlsKeyFile, net::ssl::context::pem, ec);
    if (ec) throw std::runtime_error("cannot load the TLS certificate or key: " + ec.message());
}

// An interval of 0 or less turns the stats line off. Otherwise each run of the handler arms the
// next one, until the timer is cancelled or the server is stopping.
void Server::Impl::scheduleStats() {
    if (config.statsIntervalSeconds <= 0) return;
    statsTimer.expires_after(seconds(config.statsIntervalSeconds));
    statsTimer.async_wait([self = this](beast::error_code ec) {
        if (ec || self->stopping) return;
        // The rate covers only the time since the last line: 1000 calls then and 1500 now, over 10
        // seconds, give 50.0.
        std::uint64_t calls = self->lobby.callCount();
        double perSecond =
            double(calls - self->callsAtLastStats) / self->config.statsIntervalSeconds;
        self->callsAtLastStats = calls;
        std::string perThread;
        for (int i = 0; i < int(self->contexts.size()); ++i) {
            perThread += (i ? "/" : "") + std::to_string(self->placement.connectionsOn(i));
        }
        spdlog::info("stats connections={} rooms={} calls={} calls_per_second={:.1f} per_thread={}",
                     self->connectionCount(), self->lobby.roomCount(), calls, perSecond, perThread);
        self->scheduleStats();
    });
}

void Server::Impl::registerSession(const std::shared_ptr<RoomSession>& session) {
    std::lock_guard lock(sessionsMutex);
    // Held weakly, so being registered does not keep a session alive; `shutdown` skips those
    // already gone.
    sessions[session.get()] = session;
}

void Server::Impl::unregisterSession(RoomSession* session) {
    std::lock_guard lock(sessionsMutex);
    sessions.erase(session);
}

// Can be called from any thread, since the work is posted to the acceptor's. `exchange` lets only
// the first call through, so a signal and a direct call do not shut down twice.
void Server::Impl::shutdown() {
    net::post(acceptor.get_executor(), [self = this] {
        if (self->stopping.exchange(true)) return;
        spdlog::info("shutting down: closing {} connections", self->connectionCount());
        beast::error_code ignored;
        self->acceptor.close(ignored);
        self->acceptPauseTimer.cancel();
        self->statsTimer.cancel();
        self->signals.cancel();
        // The sessions are collected under the lock and told afterwards, so `sessionsMutex` is not
        // held while `beginShutdown` takes a session's own lock.
        std::vector<std::shared_ptr<RoomSession>> open;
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

// Looks every 20 ms whether the last connection has gone, until the deadline. With a drain time of
// 0 the first check already stops the server, whatever is still open.
void Server::Impl::checkDrained() {
    if (connectionCount() == 0 || Clock::now() >= drainDeadline) {
        spdlog::info("stopped with {} connections left", connectionCount());
        // Without its guard a context may finish, but those with connections left still have work,
        // so `stopAll` ends them all, including the one running this handler.
        guards.clear();
        lobby.leaveCluster();
        stopAll();
        return;
    }
    drainTimer.expires_after(std::chrono::milliseconds(20));
    drainTimer.async_wait([self = this](beast::error_code ec) {
        if (!ec) self->checkDrained();
    });
}

// Blocks until the contexts are stopped. The calling thread serves the first context and each
// other one gets a thread of its own, so 4 contexts start 3 threads.
void Server::Impl::run(bool handleSignals) {
    if (handleSignals) {
        signals.add(SIGTERM);
        signals.add(SIGINT);
        signals.async_wait([self = this](beast::error_code ec, int signal) {
            // Shutdown cancels this wait, which then arrives here with an error and must not be
            // taken for a signal.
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
    // Set by `start` once the socket is listening, so it has no meaning before that.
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

// The three numbers are read one after another, not as one snapshot, so they can differ slightly
// on a busy server.
ServerStats Server::stats() const {
    return {impl_->connectionCount(), impl_->lobby.roomCount(), impl_->lobby.callCount()};
}

}  // namespace rooms

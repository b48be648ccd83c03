#include "services/backend/http_server.h"

#include <spdlog/spdlog.h>

#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <cerrno>
#include <chrono>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

#include "common/backoff.h"

namespace backend {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

constexpr auto kIdleTimeout = 30s;  // for the TLS handshake, a body and each write
constexpr auto kDrainLimit = 5s;
// After a refusal the client may still be sending what was refused; closing with unread
// bytes makes the kernel reset the connection, which can destroy the answer before the
// client reads it. So the rest is read and dropped, within these bounds.
constexpr auto kRefusalLinger = 2s;
constexpr size_t kRefusalDrainBytes = 256 * 1024;
constexpr auto kAcceptLogInterval = 1s;

// The request headers the API reads beside "api-key" (Beast finds them by any case).
constexpr const char* kReadHeaders[] = {kIdTokenHeader, kSessionTokenHeader, kRenewalTokenHeader,
                                        "accept", "accept-encoding"};

constexpr auto asTuple = asio::as_tuple(asio::use_awaitable);

// Completions that only say the peer went away or we closed: not worth a log line.
bool isQuietError(const beast::error_code& ec) {
    return ec == asio::error::operation_aborted || ec == beast::error::timeout ||
           ec == http::error::end_of_stream || ec == asio::error::eof ||
           ec == asio::error::connection_reset || ec == asio::ssl::error::stream_truncated;
}

bool isParseError(const beast::error_code& ec) {
    return ec.category() == beast::error_code(http::error::bad_method).category() &&
           ec != http::error::end_of_stream && ec != http::error::need_more;
}

// The refusal for a request that could not be read, if it deserves an answer (the peer may
// just have gone away).
std::optional<RequestFault> faultOf(const beast::error_code& ec, bool startLineRead, bool gotSome) {
    if (ec == http::error::header_limit)
        return startLineRead ? RequestFault::headerTooLarge : RequestFault::lineTooLong;
    if (ec == http::error::body_limit) return RequestFault::bodyTooLarge;
    if (ec == http::error::bad_content_length || ec == http::error::multiple_content_length)
        return RequestFault::badContentLength;
    if (ec == beast::error::timeout && gotSome) return RequestFault::incompleteRequest;
    if (isParseError(ec)) return RequestFault::malformed;
    return std::nullopt;
}

HeaderShape shapeOf(const http::request_header<>& header) {
    HeaderShape shape;
    // method SP target SP "HTTP/1.1" CRLF
    shape.requestLineBytes = header.method_string().size() + header.target().size() + 12;
    for (const auto& field : header) {
        ++shape.fieldCount;
        shape.fieldBytes += field.name_string().size() + field.value().size() + 4;
        if (field.name() == http::field::content_length && shape.contentLengthFields++ == 0)
            shape.contentLength = field.value();
    }
    return shape;
}

// Strips the query: it carries names and identifiers, which stay out of the log.
std::string_view pathOf(std::string_view target) {
    return target.substr(0, target.find('?'));
}

}  // namespace

// One accepted connection. Lives in Impl::connections while its coroutine runs; touched
// only on its own strand, except for the registry itself (under Impl::mutex).
struct Connection {
    explicit Connection(tcp::socket socket)
        : stream(std::move(socket)), headerDeadline(stream.get_executor()) {}
    beast::tcp_stream stream;
    // The time limit on waiting for a request's header. Not the stream's own time-out: that
    // closes the socket, and a request that stopped half-way is owed its 408 first.
    asio::steady_timer headerDeadline;
    bool readingHeader = false;
    bool headerTimedOut = false;
    std::unique_ptr<beast::ssl_stream<beast::tcp_stream&>> tls;
    bool busy = false;      // a request is being answered
    bool stopping = false;  // close after the current answer
    // Its place among the idle connections, under Impl::mutex; idleSlot is valid only while
    // waitingSince is set.
    std::optional<std::chrono::steady_clock::time_point> waitingSince;
    std::list<std::weak_ptr<Connection>>::iterator idleSlot;
};

// Ends a connection whose read may still be in flight: the client is told at once (FIN) and
// the read completes with operation_aborted; the descriptor closes with the connection once
// its coroutine has ended. Asio's io_uring backend (Boost 1.81), given a close with a read in
// the kernel, hands the socket's state back for reuse before the cancellation completes: the
// next connection accepted would inherit the stale read and never be served.
namespace {
void endConnection(beast::tcp_stream& stream) {
    stream.cancel();
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
}
}  // namespace

struct HttpServer::Impl {
    HttpServerOptions options;
    RequestHandler handler;
    asio::io_context ioc;
    tcp::acceptor acceptor{ioc};
    // The acceptor and its pause timer are touched only here: by the accept loop and by
    // stop()'s close, which would otherwise run on another thread of the pool at the same
    // moment as the loop starts its next accept.
    asio::strand<asio::io_context::executor_type> acceptStrand = asio::make_strand(ioc);
    std::unique_ptr<asio::ssl::context> tlsContext;
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::list<std::weak_ptr<Connection>> connections;
    std::list<std::weak_ptr<Connection>> idle;  // waiting for a request, longest first
    std::atomic<bool> stopped{false};
    std::atomic<bool> started{false};
    unsigned short boundPort = 0;

    asio::awaitable<void> acceptLoop();
    asio::awaitable<void> pauseAccepting(const beast::error_code& ec, common::GrowingPause& pause,
                                         common::LogRateLimit& logLimit);
    asio::awaitable<void> serve(std::shared_ptr<Connection> connection);
    template <class Stream>
    asio::awaitable<void> serveRequests(const std::shared_ptr<Connection>& connection,
                                        Stream& stream);
    template <class Stream>
    asio::awaitable<void> refuse(Connection& connection, Stream& stream, RequestFault fault);
    void startHeaderDeadline(const std::shared_ptr<Connection>& connection);
    ApiResponse answer(const http::request<http::string_body>& request);
    void closeConnections();
    void markWaiting(const std::shared_ptr<Connection>& connection);
    void markAnswering(Connection& connection);
    std::unique_ptr<asio::steady_timer> acceptPauseTimer;
};

HttpServer::HttpServer(HttpServerOptions options, RequestHandler handler)
    : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    impl_->handler = std::move(handler);
    if (!impl_->options.tlsCertFile.empty()) {
        auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
        context->set_options(asio::ssl::context::default_workarounds |
                             asio::ssl::context::no_sslv2 | asio::ssl::context::no_sslv3 |
                             asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
        try {
            context->use_certificate_chain_file(impl_->options.tlsCertFile);
            context->use_private_key_file(impl_->options.tlsKeyFile, asio::ssl::context::pem);
        } catch (const std::exception& error) {
            throw std::runtime_error(std::string("TLS set-up failed: ") + error.what());
        }
        impl_->tlsContext = std::move(context);
    }
    beast::error_code ec;
    auto address = asio::ip::make_address(impl_->options.host, ec);
    if (ec) throw std::runtime_error("bad listen address " + impl_->options.host);
    tcp::endpoint endpoint(address, impl_->options.port);
    auto& acceptor = impl_->acceptor;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        throw std::runtime_error("cannot listen on " + impl_->options.host + ":" +
                                 std::to_string(impl_->options.port) + ": " + ec.message());
    impl_->boundPort = acceptor.local_endpoint().port();
}

HttpServer::~HttpServer() {
    stop();
}

const std::string& HttpServer::host() const {
    return impl_->options.host;
}
unsigned short HttpServer::port() const {
    return impl_->boundPort;
}
bool HttpServer::usesTls() const {
    return impl_->tlsContext != nullptr;
}

void HttpServer::start() {
    if (impl_->started.exchange(true)) return;
    impl_->acceptPauseTimer = std::make_unique<asio::steady_timer>(impl_->ioc);
    asio::co_spawn(impl_->acceptStrand, impl_->acceptLoop(), asio::detached);
    unsigned count = std::max(1u, impl_->options.threads);
    for (unsigned i = 0; i < count; ++i) impl_->threads.emplace_back([this] { impl_->ioc.run(); });
}

void HttpServer::stop() {
    if (impl_->stopped.exchange(true)) return;
    asio::post(impl_->acceptStrand, [impl = impl_.get()] {
        beast::error_code ignored;
        impl->acceptor.close(ignored);
        if (impl->acceptPauseTimer) impl->acceptPauseTimer->cancel();
        impl->closeConnections();
    });
    // Requests still running get a little time to be answered; then everything stops.
    asio::steady_timer deadline(impl_->ioc, kDrainLimit);
    deadline.async_wait([impl = impl_.get()](beast::error_code ec) {
        if (!ec) impl->ioc.stop();
    });
    if (!impl_->started) impl_->ioc.run_for(100ms);
    std::thread waiter([this, &deadline] {
        // When every connection has gone, only the deadline is left: cancel it.
        while (true) {
            {
                std::lock_guard lock(impl_->mutex);
                impl_->connections.remove_if([](auto& weak) { return weak.expired(); });
                if (impl_->connections.empty()) break;
            }
            if (impl_->ioc.stopped()) return;
            std::this_thread::sleep_for(10ms);
        }
        asio::post(impl_->ioc, [&deadline] { deadline.cancel(); });
    });
    waiter.join();
    for (auto& thread : impl_->threads) thread.join();
    impl_->threads.clear();
}

void HttpServer::runUntilSignalled() {
    // Made before serving starts: once the accepts have taken every descriptor, the signal
    // wait's own (its io_context's epoll or io_uring instance, the signal pipe) could not be
    // had, and the server would end where it should pause.
    asio::io_context signalContext;
    asio::signal_set signals(signalContext, SIGINT, SIGTERM);
    signals.async_wait([](beast::error_code, int signal) {
        spdlog::info("signal {} received, shutting down", signal);
    });
    start();
    signalContext.run();
    stop();
}

void HttpServer::Impl::closeConnections() {
    std::lock_guard lock(mutex);
    for (auto& weak : connections) {
        auto connection = weak.lock();
        if (!connection) continue;
        asio::post(connection->stream.get_executor(), [connection] {
            connection->stopping = true;
            if (!connection->busy) endConnection(connection->stream);
        });
    }
}

asio::awaitable<void> HttpServer::Impl::acceptLoop() {
    common::GrowingPause pause;
    common::LogRateLimit logLimit(kAcceptLogInterval);
    for (;;) {
        auto [ec, socket] = co_await acceptor.async_accept(asio::make_strand(ioc), asTuple);
        if (ec) {
            if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
            co_await pauseAccepting(ec, pause, logLimit);
            if (!acceptor.is_open()) co_return;
            continue;
        }
        pause.reset();
        auto connection = std::make_shared<Connection>(std::move(socket));
        {
            std::lock_guard lock(mutex);
            if (stopped) continue;  // the socket closes with the connection
            connections.remove_if([](auto& weak) { return weak.expired(); });
            connections.push_back(connection);
        }
        auto executor = connection->stream.get_executor();
        asio::co_spawn(executor, serve(std::move(connection)), asio::detached);
    }
}

// An accept that failed (out of descriptors, most often) fails again at once if retried at
// once: that would spin and flood the log while nothing is served. The connections already
// open go on being served on the other strands meanwhile.
asio::awaitable<void> HttpServer::Impl::pauseAccepting(const beast::error_code& ec,
                                                       common::GrowingPause& pause,
                                                       common::LogRateLimit& logLimit) {
    auto wait = pause.next();
    if (logLimit.allow(std::chrono::steady_clock::now())) {
        bool outOfDescriptors = ec == asio::error::no_descriptors || ec.value() == ENFILE;
        spdlog::warn(
            "accept failed: {}{}; pausing accepts for {} ms ({} more failures since "
            "the last line)",
            ec.message(), outOfDescriptors ? " (open-files limit reached)" : "", wait.count(),
            logLimit.suppressed());
    }
    acceptPauseTimer->expires_after(wait);
    co_await acceptPauseTimer->async_wait(asTuple);
}

void HttpServer::Impl::markWaiting(const std::shared_ptr<Connection>& connection) {
    std::shared_ptr<Connection> shed;
    {
        std::lock_guard lock(mutex);
        if (connection->waitingSince) return;
        connection->waitingSince = std::chrono::steady_clock::now();
        connection->idleSlot = idle.insert(idle.end(), connection);
        while (idle.size() > options.maxIdleConnections && !shed) {
            shed = idle.front().lock();
            idle.pop_front();
            if (shed) shed->waitingSince.reset();
        }
    }
    if (!shed) return;
    // On its own strand: it may have received a whole request meanwhile, and then it is
    // answered first and closed after.
    asio::post(shed->stream.get_executor(), [shed] {
        shed->stopping = true;
        if (!shed->busy) endConnection(shed->stream);
    });
}

void HttpServer::Impl::markAnswering(Connection& connection) {
    std::lock_guard lock(mutex);
    if (!connection.waitingSince) return;
    idle.erase(connection.idleSlot);
    connection.waitingSince.reset();
}

asio::awaitable<void> HttpServer::Impl::serve(std::shared_ptr<Connection> connection) {
    // However the connection ends, it leaves the idle list with it.
    struct LeaveIdleList {
        Impl& impl;
        Connection& connection;
        ~LeaveIdleList() { impl.markAnswering(connection); }
    } leaveIdleList{*this, *connection};
    markWaiting(connection);
    if (!tlsContext) {
        co_await serveRequests(connection, connection->stream);
        beast::error_code ignored;
        connection->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        co_return;
    }
    connection->tls =
        std::make_unique<beast::ssl_stream<beast::tcp_stream&>>(connection->stream, *tlsContext);
    connection->stream.expires_after(kIdleTimeout);
    auto [ec] = co_await connection->tls->async_handshake(asio::ssl::stream_base::server, asTuple);
    if (ec) {
        if (!isQuietError(ec)) spdlog::info("TLS handshake failed: {}", ec.message());
        co_return;
    }
    co_await serveRequests(connection, *connection->tls);
    connection->stream.expires_after(kIdleTimeout);
    co_await connection->tls->async_shutdown(asTuple);
}

template <class Stream>
asio::awaitable<void> HttpServer::Impl::serveRequests(const std::shared_ptr<Connection>& shared,
                                                      Stream& stream) {
    Connection& connection = *shared;
    const RequestLimits& limits = options.limits;
    beast::flat_buffer buffer;
    while (!connection.stopping) {
        http::request_parser<http::string_body> parser;
        // The parser's one limit covers the whole header (line and fields); the exact limit
        // of each is checked below, once the header is in.
        parser.header_limit(
            static_cast<std::uint32_t>(limits.requestLineBytes + limits.headerFieldBytes + 4));
        parser.body_limit(limits.bodyBytes);
        markWaiting(shared);
        connection.stream.expires_never();
        startHeaderDeadline(shared);
        auto [headerError, headerBytes] =
            co_await http::async_read_header(stream, buffer, parser, asTuple);
        connection.readingHeader = false;
        connection.headerDeadline.cancel();
        markAnswering(connection);
        if (headerError == asio::error::operation_aborted && connection.headerTimedOut)
            headerError = beast::error::timeout;
        std::optional<RequestFault> fault;
        beast::error_code readError = headerError;
        if (!readError) {
            RequestFault found{};
            if (headerFault(shapeOf(parser.get()), limits, found)) fault = found;
        }
        if (!readError && !fault && !parser.is_done()) {
            auto [bodyError, bodyBytes] =
                co_await http::async_read(stream, buffer, parser, asTuple);
            readError = bodyError;
        }
        if (readError) {
            fault = faultOf(readError, !parser.get().method_string().empty(), parser.got_some());
            if (!fault) {
                if (!isQuietError(readError) && !connection.stopping)
                    spdlog::info("request not read: {}", readError.message());
                co_return;
            }
        }
        if (fault) {
            co_await refuse(connection, stream, *fault);
            co_return;
        }
        connection.busy = true;
        const auto& request = parser.get();
        auto startedAt = std::chrono::steady_clock::now();
        ApiResponse result = answer(request);
        auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now() - startedAt)
                          .count();
        spdlog::info("{} {} -> {} in {} us", std::string_view(request.method_string()),
                     pathOf(request.target()), result.status, micros);

        http::response<http::string_body> response{static_cast<http::status>(result.status),
                                                   request.version()};
        response.set(http::field::server, "kuzo-backend");
        response.set(http::field::content_type, result.contentType);
        for (const auto& [name, value] : result.headers) response.set(name, value);
        response.keep_alive(request.keep_alive() && !connection.stopping);
        response.body() = std::move(result.body);
        response.prepare_payload();
        // Waiting for the next request from the moment its answer is on the way, so the
        // idle order is the order in which clients had their answers.
        if (response.keep_alive()) markWaiting(shared);
        connection.stream.expires_after(kIdleTimeout);
        auto [writeError, written] = co_await http::async_write(stream, response, asTuple);
        connection.busy = false;
        if (writeError) {
            if (!isQuietError(writeError))
                spdlog::info("answer not sent: {}", writeError.message());
            co_return;
        }
        if (!response.keep_alive()) co_return;
    }
}

// On the connection's strand, like the read it limits. A deadline that fires just as the
// header arrives finds readingHeader false and does nothing.
void HttpServer::Impl::startHeaderDeadline(const std::shared_ptr<Connection>& connection) {
    connection->readingHeader = true;
    connection->headerTimedOut = false;
    connection->headerDeadline.expires_after(options.idleTimeout);
    connection->headerDeadline.async_wait(
        [weak = std::weak_ptr<Connection>(connection)](beast::error_code ec) {
            auto connection = weak.lock();
            if (ec || !connection || !connection->readingHeader) return;
            connection->headerTimedOut = true;
            beast::error_code ignored;
            connection->stream.socket().cancel(ignored);
        });
}

template <class Stream>
asio::awaitable<void> HttpServer::Impl::refuse(Connection& connection, Stream& stream,
                                               RequestFault fault) {
    Refusal refusal = refusalFor(fault);
    spdlog::info("request refused -> {}: {}", refusal.status, refusal.body);
    http::response<http::string_body> response{static_cast<http::status>(refusal.status), 11};
    response.set(http::field::server, "kuzo-backend");
    response.set(http::field::content_type, "application/json; charset=utf-8");
    response.keep_alive(false);
    response.body() = std::move(refusal.body);
    response.prepare_payload();
    connection.stream.expires_after(kIdleTimeout);
    auto [writeError, written] = co_await http::async_write(stream, response, asTuple);
    if (writeError) co_return;
    // Plain HTTP: end our side now, so that a client reading to the end sees the end. Under
    // TLS the close-notify that follows does that.
    if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
        beast::error_code ignored;
        connection.stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }
    connection.stream.expires_after(kRefusalLinger);
    std::vector<char> sink(16 * 1024);
    for (size_t drained = 0; drained < kRefusalDrainBytes;) {
        auto [readError, read] = co_await stream.async_read_some(asio::buffer(sink), asTuple);
        if (readError) break;
        drained += read;
    }
}

ApiResponse HttpServer::Impl::answer(const http::request<http::string_body>& request) {
    ApiRequest apiRequest;
    apiRequest.method = std::string(request.method_string());
    apiRequest.target = std::string(request.target());
    if (auto key = request.find("api-key"); key != request.end())
        apiRequest.apiKey = std::string(key->value());
    for (const char* name : kReadHeaders)
        if (auto found = request.find(name); found != request.end())
            apiRequest.headers.emplace_back(name, std::string(found->value()));
    apiRequest.body = request.body();
    return handler(apiRequest);
}

}  // namespace backend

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
#include <chrono>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace backend {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

constexpr auto kIdleTimeout = 30s;
constexpr size_t kHeaderLimit = 8 * 1024;
constexpr size_t kBodyLimit = 8 * 1024;  // the game's body is the four letters "POST"
constexpr auto kDrainLimit = 5s;

constexpr auto asTuple = asio::as_tuple(asio::use_awaitable);

// Completions that only say the peer went away or we closed: not worth a log line.
bool isQuietError(const beast::error_code& ec) {
    return ec == asio::error::operation_aborted || ec == beast::error::timeout ||
           ec == http::error::end_of_stream || ec == asio::error::eof ||
           ec == asio::error::connection_reset || ec == asio::ssl::error::stream_truncated;
}

// Strips the query: it carries names and identifiers, which stay out of the log.
std::string_view pathOf(std::string_view target) {
    return target.substr(0, target.find('?'));
}

}  // namespace

// One accepted connection. Lives in Impl::connections while its coroutine runs; touched
// only on its own strand, except for the registry itself (under Impl::mutex).
struct Connection {
    explicit Connection(tcp::socket socket) : stream(std::move(socket)) {}
    beast::tcp_stream stream;
    std::unique_ptr<beast::ssl_stream<beast::tcp_stream&>> tls;
    bool busy = false;      // a request is being answered
    bool stopping = false;  // close after the current answer
};

struct HttpServer::Impl {
    HttpServerOptions options;
    RequestHandler handler;
    asio::io_context ioc;
    tcp::acceptor acceptor{ioc};
    std::unique_ptr<asio::ssl::context> tlsContext;
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::list<std::weak_ptr<Connection>> connections;
    std::atomic<bool> stopped{false};
    std::atomic<bool> started{false};
    unsigned short boundPort = 0;

    asio::awaitable<void> acceptLoop();
    asio::awaitable<void> serve(std::shared_ptr<Connection> connection);
    template <class Stream>
    asio::awaitable<void> serveRequests(Connection& connection, Stream& stream);
    ApiResponse answer(const http::request<http::string_body>& request);
    void closeConnections();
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
    asio::co_spawn(impl_->ioc, impl_->acceptLoop(), asio::detached);
    unsigned count = std::max(1u, impl_->options.threads);
    for (unsigned i = 0; i < count; ++i) impl_->threads.emplace_back([this] { impl_->ioc.run(); });
}

void HttpServer::stop() {
    if (impl_->stopped.exchange(true)) return;
    asio::post(impl_->ioc, [impl = impl_.get()] {
        beast::error_code ignored;
        impl->acceptor.close(ignored);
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
    asio::io_context signalContext;
    asio::signal_set signals(signalContext, SIGINT, SIGTERM);
    signals.async_wait([](beast::error_code, int signal) {
        spdlog::info("signal {} received, shutting down", signal);
    });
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
            if (!connection->busy) connection->stream.socket().close();
        });
    }
}

asio::awaitable<void> HttpServer::Impl::acceptLoop() {
    for (;;) {
        auto [ec, socket] = co_await acceptor.async_accept(asio::make_strand(ioc), asTuple);
        if (ec) {
            if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
            spdlog::warn("accept failed: {}", ec.message());
            continue;
        }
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

asio::awaitable<void> HttpServer::Impl::serve(std::shared_ptr<Connection> connection) {
    if (!tlsContext) {
        co_await serveRequests(*connection, connection->stream);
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
    co_await serveRequests(*connection, *connection->tls);
    connection->stream.expires_after(kIdleTimeout);
    co_await connection->tls->async_shutdown(asTuple);
}

template <class Stream>
asio::awaitable<void> HttpServer::Impl::serveRequests(Connection& connection, Stream& stream) {
    beast::flat_buffer buffer;
    while (!connection.stopping) {
        http::request_parser<http::string_body> parser;
        parser.header_limit(kHeaderLimit);
        parser.body_limit(kBodyLimit);
        connection.stream.expires_after(kIdleTimeout);
        auto [readError, readBytes] = co_await http::async_read(stream, buffer, parser, asTuple);
        if (readError) {
            if (!isQuietError(readError) && !connection.stopping)
                spdlog::info("request refused: {}", readError.message());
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
        response.set(http::field::content_type, "application/json; charset=utf-8");
        response.keep_alive(request.keep_alive() && !connection.stopping);
        response.body() = std::move(result.body);
        response.prepare_payload();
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

ApiResponse HttpServer::Impl::answer(const http::request<http::string_body>& request) {
    ApiRequest apiRequest;
    apiRequest.method = std::string(request.method_string());
    apiRequest.target = std::string(request.target());
    if (auto key = request.find("api-key"); key != request.end())
        apiRequest.apiKey = std::string(key->value());
    return handler(apiRequest);
}

}  // namespace backend

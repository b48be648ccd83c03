/*
 * Implements the test clients on Boost.Beast with calls that block the calling thread. A RawClient
 * holds one WebSocket connection and its own io_context, which runs just while `read` waits;
 * readUntil and closedByServer are loops around `read`, and `read` alone marks the connection
 * closed. The free functions each open a fresh connection, use it and drop it on return. Their
 * connects, handshakes, reads and writes throw on failure, while RawClient's send calls ignore
 * errors.
 */
#include "raw_client.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <thread>

namespace roomtest {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

// `ws` is built on `ioc`, so `ioc` has to be declared first and is destroyed last. There is no
// lock: calls on one client must not overlap. Once `closed` is set, it stays set.
struct RawClient::Impl {
    net::io_context ioc;
    websocket::stream<beast::tcp_stream> ws{ioc};
    beast::flat_buffer buffer;
    bool closed = false;
};

// Connecting and upgrading use the throwing overloads, so a refused connection or upgrade leaves
// the constructor as an exception.
RawClient::RawClient(unsigned short port) : impl_(std::make_unique<Impl>()) {
    tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), port);
    beast::get_lowest_layer(impl_->ws).connect(endpoint);
    impl_->ws.handshake("127.0.0.1", "/");
}

// Drops the TCP connection without a WebSocket close handshake, so the server sees a peer that
// simply goes away. The error code overload keeps the destructor from throwing.
RawClient::~RawClient() {
    beast::error_code ignored;
    beast::get_lowest_layer(impl_->ws).socket().close(ignored);
}

void RawClient::send(const std::string& text) {
    // Text or binary is a lasting setting of the stream, so both send methods set it before
    // writing.
    impl_->ws.text(true);
    beast::error_code ec;
    // A failed write is ignored and leaves `closed` alone, so a test can go on sending after the
    // server has hung up.
    impl_->ws.write(net::buffer(text), ec);
}

void RawClient::sendBinary(const std::string& bytes) {
    impl_->ws.binary(true);
    beast::error_code ec;
    impl_->ws.write(net::buffer(bytes), ec);
}

void RawClient::ping() {
    beast::error_code ec;
    impl_->ws.ping({}, ec);
}

// Starts an asynchronous read and runs the io_context for at most `limit`. The handler writes to
// locals by reference, so this method must not return before the handler has run. Pings and pongs
// are dealt with inside Beast and are not returned as frames.
std::optional<std::string> RawClient::read(std::chrono::milliseconds limit) {
    if (impl_->closed) return std::nullopt;
    std::optional<std::string> result;
    impl_->ws.async_read(impl_->buffer, [&](beast::error_code ec, std::size_t) {
        if (ec) {
            // An aborted operation comes from the cancel below and means a time-out, not a closed
            // connection.
            if (ec != net::error::operation_aborted) impl_->closed = true;
            return;
        }
        result = beast::buffers_to_string(impl_->buffer.data());
        // Beast appends to the buffer, so without this the next message would be returned with
        // this one in front.
        impl_->buffer.consume(impl_->buffer.size());
    });
    // The previous run ended with the context stopped, and it would not run again without a
    // restart.
    impl_->ioc.restart();
    impl_->ioc.run_for(limit);
    // The context stops by itself when the handler has finished and no work is left; if it has not
    // stopped, the time ran out first.
    if (!impl_->ioc.stopped()) {
        // Timed out: cancel the read and let it finish so the stream stays usable... once.
        beast::get_lowest_layer(impl_->ws).socket().cancel();
        impl_->ioc.restart();
        impl_->ioc.run();
    }
    return result;
}

// The limit covers the whole wait, not each frame: if a frame without `needle` comes after 1 of 3
// seconds, the next read gets about 2. Frames passed over are lost to later calls, so tests must
// wait for events in the order they arrive.
std::optional<std::string> RawClient::readUntil(const std::string& needle,
                                                std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        auto frame = read(left);
        if (!frame) return std::nullopt;
        if (frame->find(needle) != std::string::npos) return frame;
    }
    return std::nullopt;
}

bool RawClient::closedByServer(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!impl_->closed && std::chrono::steady_clock::now() < deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // No frame and no close means the read timed out, so the answer is false.
        if (!read(left) && !impl_->closed) return false;
    }
    return impl_->closed;
}

std::string httpGet(unsigned short port, const std::string& target) {
    net::io_context ioc;
    beast::tcp_stream stream(ioc);
    stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    // In Beast's notation 11 stands for HTTP/1.1.
    beast::http::request<beast::http::empty_body> request{beast::http::verb::get, target, 11};
    request.set(beast::http::field::host, "127.0.0.1");
    beast::http::write(stream, request);
    beast::flat_buffer buffer;
    beast::http::response<beast::http::string_body> response;
    beast::http::read(stream, buffer, response);
    return std::to_string(response.result_int()) + " " + response.body();
}

namespace {

// Makes a context that accepts a server just when its certificate verifies against `caFile`;
// otherwise the TLS handshake throws.
net::ssl::context clientContext(const std::string& caFile) {
    net::ssl::context context(net::ssl::context::tls_client);
    context.load_verify_file(caFile);
    context.set_verify_mode(net::ssl::verify_peer);
    return context;
}

}  // namespace

std::string httpsGet(unsigned short port, const std::string& target, const std::string& caFile) {
    net::io_context ioc;
    net::ssl::context context = clientContext(caFile);
    beast::ssl_stream<beast::tcp_stream> stream(ioc, context);
    // The order is fixed by the layers: TCP connect, then TLS handshake, then HTTP over the
    // encrypted stream.
    beast::get_lowest_layer(stream).connect(
        tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    stream.handshake(net::ssl::stream_base::client);
    beast::http::request<beast::http::empty_body> request{beast::http::verb::get, target, 11};
    request.set(beast::http::field::host, "127.0.0.1");
    beast::http::write(stream, request);
    beast::flat_buffer buffer;
    beast::http::response<beast::http::string_body> response;
    beast::http::read(stream, buffer, response);
    return std::to_string(response.result_int()) + " " + response.body();
}

// Beast answers a close frame while reading, so leaving out reads is what keeps this client
// silent. `ws` lives until the return, which holds the connection open during the wait. `done` is
// polled on the calling thread and checked before the deadline.
bool tlsStaySilentUntil(unsigned short port, const std::string& caFile, const std::string& frame,
                        const std::function<bool()>& done, std::chrono::milliseconds limit) {
    net::io_context ioc;
    net::ssl::context context = clientContext(caFile);
    websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws(ioc, context);
    beast::get_lowest_layer(ws).connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    ws.next_layer().handshake(net::ssl::stream_base::client);
    ws.handshake("127.0.0.1", "/");
    ws.write(net::buffer(frame));
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// Works in lock step, one message read for each frame sent. A frame the server does not answer
// would block here, as there is no time limit, and an extra message would be taken for the answer
// to the next frame.
std::vector<std::string> tlsExchange(unsigned short port, const std::string& caFile,
                                     const std::vector<std::string>& frames) {
    net::io_context ioc;
    net::ssl::context context = clientContext(caFile);
    websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws(ioc, context);
    beast::get_lowest_layer(ws).connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    ws.next_layer().handshake(net::ssl::stream_base::client);
    ws.handshake("127.0.0.1", "/");
    std::vector<std::string> answers;
    for (const std::string& frame : frames) {
        ws.write(net::buffer(frame));
        beast::flat_buffer buffer;
        ws.read(buffer);
        answers.push_back(beast::buffers_to_string(buffer.data()));
    }
    // Carries out the close handshake, unlike RawClient's destructor, so the server sees a normal
    // end.
    ws.close(websocket::close_code::normal);
    return answers;
}

}  // namespace roomtest

// A WebSocket over TLS, framed by Beast. The encryption keeps a connection on the thread it
// was accepted on; plain connections, the busy case behind a terminating proxy, have their
// own framing (plain_session.cpp).
#include <spdlog/spdlog.h>

#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>

#include "services/rooms/server_internal.h"

namespace rooms {

namespace websocket = beast::websocket;

namespace {

class TlsSession final : public RoomSession {
  public:
    TlsSession(TlsStream&& stream, Server::Impl* server)
        : RoomSession(server, static_cast<net::io_context&>(
                                  net::query(beast::get_lowest_layer(stream).get_executor(),
                                             net::execution::context))),
          ws_(std::move(stream)) {}

    void run(UpgradeRequest request) {
        websocket::stream_base::timeout timeout{};
        timeout.handshake_timeout = seconds(server_->config.handshakeTimeoutSeconds);
        // Silence, dead peers included, and the answer to our close are judged by the
        // session's own deadlines, as on plain connections.
        timeout.idle_timeout = websocket::stream_base::none();
        timeout.keep_alive_pings = false;
        ws_.set_option(timeout);
        // Frames a little over the limit are read and answered with an error; far larger
        // ones end the connection (close code 1009) before they are buffered.
        ws_.read_message_max(server_->config.limits.maxFrameBytes * 4);
        // A WebSocket ping is a sign of life too (the stream owns the callback, so `this`
        // cannot outlive it).
        // A close frame is a goodbye: the member leaves its room at once, even when the
        // closing handshake then stalls.
        ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
            heard();
            if (kind == websocket::frame_type::close) peerClosed();
        });
        ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
            response.set(http::field::server, "kuzo-rooms");
        }));
        ws_.async_accept(request, [self = self()](beast::error_code ec) { self->onAccept(ec); });
    }

  private:
    std::shared_ptr<TlsSession> self() {
        return std::static_pointer_cast<TlsSession>(shared_from_this());
    }

    void onAccept(beast::error_code ec) {
        if (ec) {
            if (!expectedError(ec)) spdlog::debug("websocket handshake failed: {}", ec.message());
            return;
        }
        // The opening handshake is done; the closing one is timed by the session.
        websocket::stream_base::timeout timeout{};
        timeout.handshake_timeout = websocket::stream_base::none();
        timeout.idle_timeout = websocket::stream_base::none();
        timeout.keep_alive_pings = false;
        ws_.set_option(timeout);
        opened();
        startDeadlines();
        read();
    }

    void read() {
        ws_.async_read(buffer_,
                       [self = self()](beast::error_code ec, std::size_t) { self->onRead(ec); });
    }

    void onRead(beast::error_code ec) {
        if (ec) {
            if (!expectedError(ec)) spdlog::debug("read ended: {}", ec.message());
            return end();
        }
        // On io_uring the cancellation is asynchronous: a read already done in the kernel
        // may still bring a frame, which a connection cut off does not act on.
        if (cut_) return end();
        heard();
        std::string_view text(static_cast<const char*>(buffer_.data().data()), buffer_.size());
        if (ws_.got_text()) {
            handleText(text);
        } else {
            handleBinary();
        }
        buffer_.consume(buffer_.size());
        if (!closing_) read();
    }

    void enqueue(Frame frame) override {
        if (ended_ || closing_) return;
        if (!backlogAllows(outbox_.size())) {
            outbox_.clear();
            return closeSocket();  // the pending read ends the session
        }
        outbox_.push_back(std::move(frame));
        if (!writing_) writeNext();
    }

    void writeNext() {
        writing_ = true;
        ws_.text(true);
        ws_.async_write(net::buffer(*outbox_.front()),
                        [self = self()](beast::error_code ec, std::size_t) { self->onWrite(ec); });
    }

    void onWrite(beast::error_code ec) {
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

    void closeAfterWrites(std::uint16_t code) override {
        if (closeRequested_) return;
        closeRequested_ = true;
        closeCode_ = code;
        closeStarted();
        if (!writing_) closeNow();
    }

    void cutOff() override { closeSocket(); }

    void sendPing() override {
        // One ping at a time, and none once the close has begun (the stream's rule).
        if (closing_ || ended_ || pinging_) return;
        pinging_ = true;
        ws_.async_ping({}, [self = self()](beast::error_code) { self->pinging_ = false; });
    }

    void closeSocket() {
        cut_ = true;
        endConnection(beast::get_lowest_layer(ws_).socket());
    }

    void closeNow() {
        if (closing_ || ended_) return;
        closing_ = true;
        ws_.async_close(websocket::close_reason(closeCode_), [self = self()](beast::error_code) {
            // The pending read completes with "closed" and ends the session.
        });
    }

    void end() {
        if (ended_) return;
        ended_ = true;
        outbox_.clear();
        stopDeadlines();
        leaveEverything();
    }

    websocket::stream<TlsStream> ws_;
    beast::flat_buffer buffer_;
    std::deque<Frame> outbox_;
    std::uint16_t closeCode_ = websocket::close_code::normal;
    bool writing_ = false;
    bool closeRequested_ = false;
    bool cut_ = false;  // ended by us without a close handshake
    bool closing_ = false;
    bool ended_ = false;
    bool pinging_ = false;
};

}  // namespace

void startTlsSession(TlsStream stream, Server::Impl* server, UpgradeRequest request) {
    std::make_shared<TlsSession>(std::move(stream), server)->run(std::move(request));
}

}  // namespace rooms

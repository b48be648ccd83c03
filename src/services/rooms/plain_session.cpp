// A plain WebSocket connection framed by the server itself (ws_frames.h): each frame is read
// where it lies and written with one system call, straight from the thread that produced
// it, and the connection can move to the thread its room lives on.
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <array>
#include <vector>

#include "services/rooms/server_internal.h"
#include "services/rooms/ws_frames.h"

namespace rooms {

namespace {

// One frame waiting to be written: shared text with its own header, or whole raw bytes.
struct Outgoing {
    Frame bytes;
    std::array<char, 10> header{};
    std::size_t headerBytes = 0;
    std::size_t sent = 0;
    std::size_t total() const { return headerBytes + bytes->size(); }
};

Outgoing textFrame(Frame text) {
    Outgoing out{std::move(text)};
    out.headerBytes = ws::encodeHeader(ws::Opcode::text, out.bytes->size(), out.header);
    return out;
}

Outgoing rawBytes(std::string bytes) {
    return Outgoing{std::make_shared<const std::string>(std::move(bytes))};
}

// The frames waiting for the socket, oldest first: mostly none, now and then one or two. A
// vector keeps that small; a deque holds over half a kilobyte per connection even when empty.
class Outbox {
  public:
    bool empty() const { return head_ == frames_.size(); }
    std::size_t size() const { return frames_.size() - head_; }
    Outgoing& operator[](std::size_t i) { return frames_[head_ + i]; }
    Outgoing& front() { return frames_[head_]; }
    void push_back(Outgoing out) { frames_.push_back(std::move(out)); }
    void pop_front() {
        frames_[head_++] = Outgoing{};  // the frame's text may be the last reference
        if (empty()) return clear();
        // A reader that never catches up must not grow the written part for ever.
        if (head_ > size()) {
            frames_.erase(frames_.begin(), frames_.begin() + std::ptrdiff_t(head_));
            head_ = 0;
        }
    }
    void clear() {
        frames_.clear();
        head_ = 0;
    }

  private:
    std::vector<Outgoing> frames_;
    std::size_t head_ = 0;  // the first frame not yet written whole
};

// Frames gathered for one write; a few at a time keeps the call cheap.
constexpr std::size_t maxGathered = 8;

class PlainSession final : public RoomSession {
  public:
    PlainSession(Socket socket, Server::Impl* server)
        : RoomSession(server, static_cast<net::io_context&>(
                                  net::query(socket.get_executor(), net::execution::context))),
          socket_(std::move(socket)),
          reader_(server->config.limits.maxFrameBytes * 4) {}

    void start(const UpgradeRequest& request, std::string_view early) {
        beast::error_code ec;
        protocol_ = socket_.local_endpoint(ec).protocol();
        socket_.non_blocking(true, ec);
        queue(
            rawBytes("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                     "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                     ws::acceptKey(request[http::field::sec_websocket_key]) +
                     "\r\nServer: kuzo-rooms\r\n\r\n"));
        opened();
        startDeadlines();
        reader_.prime(early);
        // Reading goes on after a last frame too, until the peer goes or the time is up.
        if (processReceived() || (endAfterWrites_ && !ended_)) read();
    }

  private:
    std::shared_ptr<PlainSession> self() {
        return std::static_pointer_cast<PlainSession>(shared_from_this());
    }

    void enqueue(Frame frame) override {
        // After our close frame nothing else may follow it.
        if (closeSent_) return;
        queue(textFrame(std::move(frame)));
    }

    void closeAfterWrites(std::uint16_t code) override {
        if (closeSent_ || ended_) return;
        closeSent_ = true;
        queue(rawBytes(ws::encodeCloseFrame(code, "")));
        // The peer answers with its own close; one that does not is cut off.
        closeStarted();
    }

    void cutOff() override { end(); }

    void sendPing() override {
        if (closeSent_ || ended_) return;
        queue(rawBytes(ws::encodeControlFrame(ws::Opcode::ping, "")));
    }

    void roomLivesElsewhere(net::io_context& roomThread) override { roomThread_ = &roomThread; }

    void read() {
        std::span<char> room = reader_.space();
        socket_.async_read_some(net::buffer(room.data(), room.size()),
                                [self = self()](const beast::error_code& ec, std::size_t bytes) {
                                    self->onRead(ec, bytes);
                                });
    }

    void onRead(const beast::error_code& ec, std::size_t bytes) {
        if (ended_) return;
        if (ec) {
            if (!expectedError(ec)) spdlog::debug("read ended: {}", ec.message());
            return end();
        }
        // On io_uring the cancellation is asynchronous: a read already done in the kernel
        // may still bring bytes, which a connection given up on does not act on.
        if (abandoned_) return end();
        heard();
        if (endAfterWrites_) return read();  // after our last frame: wait for the peer to go
        reader_.commit(bytes);
        if (!processReceived()) {
            if (endAfterWrites_ && !ended_) read();
            return;
        }
        if (roomThread_ != nullptr && outbox_.empty() && !writing_) return moveToRoomThread();
        read();
    }

    // Handles every whole frame received; false when reading is over.
    bool processReceived() {
        ws::Received received;
        while (!ended_ && !endAfterWrites_) {
            switch (reader_.next(received)) {
                case ws::FrameReader::Status::needMore:
                    reader_.shrinkIfIdle();
                    return true;
                case ws::FrameReader::Status::failed:
                    finish(reader_.failure());
                    return false;
                case ws::FrameReader::Status::received:
                    break;
            }
            if (received.opcode == ws::Opcode::text) {
                if (!closeSent_) handleText(received.payload);
            } else if (received.opcode == ws::Opcode::binary) {
                if (!closeSent_) handleBinary();
            } else {
                onControl(received);
            }
        }
        return false;
    }

    void onControl(const ws::Received& received) {
        if (received.opcode == ws::Opcode::ping) {
            if (!closeSent_)
                queue(rawBytes(ws::encodeControlFrame(ws::Opcode::pong, received.payload)));
            return;
        }
        if (received.opcode != ws::Opcode::close) return;  // a pong: a sign of life only
        if (closeSent_) return end();                      // the answer to our close
        // The peer closes: it leaves its room now, whatever its TCP side does next; answer
        // with its code, then let it go.
        peerClosed();
        finish(received.closeCode == ws::closeCode::noStatus ? ws::closeCode::normal
                                                             : received.closeCode);
    }

    // Sends a last close frame (unless one went already) and ends after writing it.
    void finish(std::uint16_t code) {
        if (!closeSent_) {
            closeSent_ = true;
            queue(rawBytes(ws::encodeCloseFrame(code, "")));
        }
        endAfterWrites_ = true;
        closeStarted();
        if (!writing_) flush();
    }

    void queue(Outgoing out) {
        if (ended_ || abandoned_) return;
        if (!backlogAllows(outbox_.size())) return abandon();
        outbox_.push_back(std::move(out));
        if (!writing_ && !moving_) flush();
    }

    // Writes what the socket takes now; waits for it to take more when it is full.
    void flush() {
        while (!outbox_.empty()) {
            std::array<net::const_buffer, 2 * maxGathered> buffers;
            std::size_t count = 0;
            for (std::size_t i = 0; i < outbox_.size() && i < maxGathered; ++i) {
                const Outgoing& out = outbox_[i];
                if (out.sent < out.headerBytes) {
                    buffers[count++] =
                        net::buffer(out.header.data() + out.sent, out.headerBytes - out.sent);
                }
                std::size_t bodySent = out.sent > out.headerBytes ? out.sent - out.headerBytes : 0;
                buffers[count++] =
                    net::buffer(out.bytes->data() + bodySent, out.bytes->size() - bodySent);
            }
            beast::error_code ec;
            std::size_t written = socket_.write_some(buffers, ec);
            if (ec == net::error::would_block || ec == net::error::try_again) {
                return waitWritable();
            }
            if (ec) {
                if (!expectedError(ec)) spdlog::debug("write failed: {}", ec.message());
                return abandon();
            }
            consume(written);
        }
        if (endAfterWrites_) drainThenEnd();
    }

    void consume(std::size_t written) {
        while (!outbox_.empty()) {
            Outgoing& front = outbox_.front();
            std::size_t left = front.total() - front.sent;
            if (written < left) {
                front.sent += written;
                return;
            }
            written -= left;
            outbox_.pop_front();
        }
    }

    void waitWritable() {
        writing_ = true;
        socket_.async_wait(tcp::socket::wait_write, [self = self()](const beast::error_code& ec) {
            self->writing_ = false;
            if (self->ended_) return;
            if (ec) return self->end();
            self->flush();
        });
    }

    // All written: no more from us; reading on lets the peer's last bytes arrive instead of
    // being answered with a reset that could destroy our close frame in flight.
    void drainThenEnd() {
        if (draining_) return;
        draining_ = true;
        beast::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
    }

    // Takes the connection to its room's thread; called with nothing read or written
    // pending, so the socket can leave this thread's reactor.
    void moveToRoomThread() {
        net::io_context& target = *std::exchange(roomThread_, nullptr);
        moving_ = true;
        holdDeliveries();
        stopDeadlines();
        beast::error_code ec;
        int fd = socket_.release(ec);
        if (ec) {
            spdlog::debug("connection stays on its thread: {}", ec.message());
            moving_ = false;
            startDeadlines();
            resumeDeliveries();
            return read();
        }
        moveTo(target);
        net::post(target, [self = self(), fd] { self->resumeOn(fd); });
    }

    void resumeOn(int fd) {
        if (ended_ || abandoned_) {
            // Given up while on the way: nothing holds the room's locks in a posted handler.
            ::close(fd);
            return end();
        }
        beast::error_code ec;
        socket_ = Socket(context());
        socket_.assign(protocol_, fd, ec);
        if (ec) {
            ::close(fd);
            spdlog::warn("cannot take a connection to its room's thread: {}", ec.message());
            return end();
        }
        socket_.non_blocking(true, ec);
        moving_ = false;
        startDeadlines();
        resumeDeliveries();
        if (!writing_) flush();
        if (!ended_) read();
    }

    // Gives up on the connection where a frame is being delivered: the lobby may hold its
    // locks there, so leaving the room waits for the read that ending the connection ends.
    void abandon() {
        if (abandoned_) return;
        abandoned_ = true;
        outbox_.clear();
        endConnection(socket_);
    }

    void end() {
        if (ended_) return;
        ended_ = true;
        outbox_.clear();
        stopDeadlines();
        endConnection(socket_);  // pending operations end with operation_aborted
        leaveEverything();
    }

    Socket socket_;
    tcp protocol_ = tcp::v4();
    ws::FrameReader reader_;
    Outbox outbox_;
    net::io_context* roomThread_ = nullptr;  // the room's thread, while the move is due
    bool writing_ = false;                   // waiting for the socket to take more
    bool moving_ = false;
    bool closeSent_ = false;
    bool endAfterWrites_ = false;
    bool draining_ = false;
    bool abandoned_ = false;  // closed from inside a delivery; end() follows
    bool ended_ = false;
};

}  // namespace

std::optional<http::status> upgradeRefusal(const UpgradeRequest& request) {
    if (request[http::field::sec_websocket_version] != "13") return http::status::upgrade_required;
    if (!ws::validClientKey(request[http::field::sec_websocket_key])) {
        return http::status::bad_request;
    }
    return std::nullopt;
}

void startPlainSession(Socket socket, Server::Impl* server, const UpgradeRequest& request,
                       std::string_view early) {
    std::make_shared<PlainSession>(std::move(socket), server)->start(request, early);
}

}  // namespace rooms

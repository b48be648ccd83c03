#include "platform/room_client_ws.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <deque>
#include <nlohmann/json.hpp>
#include <thread>
#include <type_traits>

#include "common/text.h"

namespace engine {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using nlohmann::json;

namespace {

// Frames the server may send at most; it sends far less, this only bounds a broken peer.
constexpr std::size_t maxServerFrameBytes = 1024 * 1024;
constexpr std::size_t maxClientFrameBytes = 32 * 1024;

std::string textField(const json& frame, const char* key) {
    auto found = frame.find(key);
    return found != frame.end() && found->is_string() ? found->get<std::string>() : std::string();
}

int intField(const json& frame, const char* key) {
    auto found = frame.find(key);
    if (found == frame.end() || !found->is_number_integer()) return 0;
    auto value = found->get<long long>();
    return value < -1'000'000'000 || value > 1'000'000'000 ? 0 : static_cast<int>(value);
}

RoomPlayer playerOf(const json& entry) {
    if (!entry.is_object()) return {};
    return RoomPlayer{intField(entry, "actor"), textField(entry, "nickname")};
}

RoomEvent eventOf(RoomEvent::Kind kind) {
    RoomEvent event;
    event.kind = kind;
    return event;
}

RoomEvent failureOf(RoomEvent::Kind kind, const json& frame) {
    RoomEvent event = eventOf(kind);
    event.code = intField(frame, "code");
    event.text = textField(frame, "message");
    return event;
}

RoomEvent joinedOf(const json& frame) {
    RoomEvent event = eventOf(RoomEvent::Kind::joinedRoom);
    event.roomName = textField(frame, "room");
    event.maxPlayers = intField(frame, "maxPlayers");
    event.localActor = intField(frame, "actor");
    auto players = frame.find("players");
    if (players != frame.end() && players->is_array()) {
        for (const json& entry : *players) event.players.push_back(playerOf(entry));
    }
    auto properties = frame.find("properties");
    if (properties != frame.end() && properties->is_object()) {
        for (const auto& [key, value] : properties->items()) {
            if (value.is_string()) event.properties[key] = value.get<std::string>();
        }
    }
    return event;
}

RoomEvent callOf(const json& frame) {
    RoomEvent event = eventOf(RoomEvent::Kind::call);
    event.text = textField(frame, "name");
    event.player.actorNumber = intField(frame, "actor");
    auto args = frame.find("args");
    if (args != frame.end() && args->is_array()) {
        for (const json& arg : *args)
            event.args.push_back(arg.is_string() ? arg.get<std::string>() : "");
    }
    return event;
}

// The game knows why a join failed by the codes of the failure events; a request the
// service refused outright is told in those terms. Codes from 106 on (hello first, too many
// frames, shutting down) are about the connection's state, the others about the request.
RoomEvent refusalOf(RoomEvent::Kind kind, const json& frame) {
    RoomEvent event = failureOf(kind, frame);
    event.code = event.code >= 106 ? roomError::notAllowed : roomError::badRequest;
    return event;
}

// An error frame that answers a join or create settles that request as its failure.
std::optional<RoomEvent> eventOfError(const json& frame) {
    std::string op = textField(frame, "op");
    if (op == "joinRandom" || op == "joinRandomOrCreate") {
        return refusalOf(RoomEvent::Kind::joinRandomFailed, frame);
    }
    if (op == "join") return refusalOf(RoomEvent::Kind::joinRoomFailed, frame);
    if (op == "create") return refusalOf(RoomEvent::Kind::createRoomFailed, frame);
    return std::nullopt;
}

// Turns one server frame into the event it stands for; nullopt for frames that carry no
// event (pong, errors of calls) and for anything unreadable.
std::optional<RoomEvent> eventOfFrame(const std::string& text) {
    json frame = json::parse(text, nullptr, false);
    if (frame.is_discarded() || !frame.is_object()) return std::nullopt;
    std::string ev = textField(frame, "ev");
    using Kind = RoomEvent::Kind;
    if (ev == "connected" || ev == "left") return eventOf(Kind::connectedToMaster);
    if (ev == "joinedLobby") return eventOf(Kind::joinedLobby);
    if (ev == "joinRandomFailed") return failureOf(Kind::joinRandomFailed, frame);
    if (ev == "joinFailed") return failureOf(Kind::joinRoomFailed, frame);
    if (ev == "createFailed") return failureOf(Kind::createRoomFailed, frame);
    if (ev == "joined") return joinedOf(frame);
    if (ev == "call") return callOf(frame);
    if (ev == "playerEntered" || ev == "playerLeft") {
        RoomEvent event = eventOf(ev == "playerEntered" ? Kind::playerEntered : Kind::playerLeft);
        event.player = playerOf(frame);
        return event;
    }
    if (ev == "error") return eventOfError(frame);
    return std::nullopt;
}

// The text frame a request travels in; text that is not UTF-8 is replaced, never thrown on.
std::string frameText(const json& frame) {
    return frame.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

std::optional<WsRoomAddress> parseRoomAddress(const std::string& text) {
    std::string_view rest = text;
    WsRoomAddress address;
    if (rest.starts_with("wss://")) {
        rest.remove_prefix(6);
        address.secure = true;
    } else if (rest.starts_with("ws://")) {
        rest.remove_prefix(5);
    }
    if (auto slash = rest.find('/'); slash != std::string_view::npos) {
        address.path = std::string(rest.substr(slash));
        rest = rest.substr(0, slash);
    }
    if (auto colon = rest.rfind(':'); colon != std::string_view::npos) {
        auto port = common::parseInteger(rest.substr(colon + 1));
        if (!port || *port < 1 || *port > 65535) return std::nullopt;
        address.port = static_cast<unsigned short>(*port);
        rest = rest.substr(0, colon);
    }
    if (rest.empty()) return std::nullopt;
    address.host = std::string(rest);
    return address;
}

namespace {

using PlainStream = websocket::stream<beast::tcp_stream>;
using TlsStream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// Trusts the system's authorities and the operator's own file; peers are always verified.
// Returns the reason when the context cannot be set up as asked.
std::optional<std::string> setUpTrust(net::ssl::context& context, const WsRoomTrust& trust) {
    beast::error_code ec;
    context.set_verify_mode(net::ssl::verify_peer, ec);
    if (ec) return "cannot set up certificate verification: " + ec.message();
    context.set_default_verify_paths(ec);  // a system without them still has caFile
    if (trust.caFile.empty()) return std::nullopt;
    context.load_verify_file(trust.caFile, ec);
    if (ec) return "cannot read the CA file " + trust.caFile + ": " + ec.message();
    return std::nullopt;
}

// Binds the certificate check to the host of the address (a DNS name or an IP literal)
// and names that host to the server (SNI) when it is a name.
std::optional<std::string> expectHost(SSL* ssl, const std::string& host) {
    beast::error_code notAddress;
    net::ip::make_address(host, notAddress);
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    if (!notAddress) {
        if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1) return std::nullopt;
        return "cannot check the certificate against " + host;
    }
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (SSL_set1_host(ssl, host.c_str()) != 1 || SSL_set_tlsext_host_name(ssl, host.c_str()) != 1)
        return "cannot check the certificate against " + host;
    return std::nullopt;
}

// The handshake's error, with the certificate check's own reason when that is what failed
// ("self-signed certificate", "hostname mismatch", ...).
std::string tlsFailure(SSL* ssl, const beast::error_code& ec) {
    std::string text = "TLS handshake with the room service failed: " + ec.message();
    long verify = SSL_get_verify_result(ssl);
    if (verify != X509_V_OK) {
        text += std::string("; the server's certificate is not trusted: ") +
                X509_verify_cert_error_string(verify);
    }
    return text;
}

}  // namespace

// Everything on the network thread. Each connection attempt gets its own Connection, so a
// late completion of an old connection cannot touch the new one; each ends exactly once.
class WsRoomService::Network {
  public:
    Network(WsRoomService& owner, WsRoomAddress address, const WsRoomTrust& trust,
            double keepAliveSeconds)
        : owner_(owner),
          address_(std::move(address)),
          keepAlive_(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
              std::chrono::duration<double>(keepAliveSeconds))),
          tlsContext_(net::ssl::context::tls_client),
          trustProblem_(address_.secure ? setUpTrust(tlsContext_, trust) : std::nullopt),
          work_(net::make_work_guard(ioc_)),
          thread_([this] { ioc_.run(); }) {}

    ~Network() {
        net::post(ioc_, [this] {
            if (current_) current_->abandon();
            current_.reset();
        });
        work_.reset();
        ioc_.stop();
        thread_.join();
    }

    void open(std::string hello) {
        net::post(ioc_, [this, hello = std::move(hello)]() mutable {
            if (current_) current_->abandon();
            if (address_.secure)
                current_ = std::make_shared<Connection<TlsStream>>(*this, tlsContext_);
            else
                current_ = std::make_shared<Connection<PlainStream>>(*this);
            current_->start(std::move(hello));
        });
    }

    void send(std::string frame) {
        net::post(ioc_, [this, frame = std::move(frame)]() mutable {
            if (current_) current_->enqueue(std::move(frame));
        });
    }

    void close() {
        net::post(ioc_, [this] {
            if (current_) current_->closeByClient();
        });
    }

  private:
    class Attempt {
      public:
        virtual ~Attempt() = default;
        virtual void start(std::string hello) = 0;
        virtual void enqueue(std::string frame) = 0;
        virtual void closeByClient() = 0;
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
              keepAliveTimer_(network.ioc_) {}

        void start(std::string hello) override {
            outbox_.push_back(std::move(hello));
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

        void abandon() override {
            silent_ = true;
            ended_ = true;
            beast::get_lowest_layer(ws_).close();
            keepAliveTimer_.cancel();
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
            if (auto problem = expectHost(ssl, network_.address_.host)) return end(*problem);
            beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(10));
            ws_.next_layer().async_handshake(
                net::ssl::stream_base::client,
                [self = this->shared_from_this(), ssl](beast::error_code ec) {
                    if (ec) return self->end(tlsFailure(ssl, ec));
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
            std::string host =
                network_.address_.host + ":" + std::to_string(network_.address_.port);
            ws_.async_handshake(host, network_.address_.path,
                                [self = this->shared_from_this()](beast::error_code ec) {
                                    if (ec) return self->end("handshake failed: " + ec.message());
                                    self->open_ = true;
                                    if (self->closing_) return self->closeNow();
                                    if (!self->outbox_.empty()) self->writeNext();
                                    self->scheduleKeepAlive();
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
                    self->onFrame(text);
                    self->read();
                });
        }

        void onFrame(const std::string& text) {
            if (ended_) return;
            if (text.find("\"shutdown\"") != std::string::npos) {
                json frame = json::parse(text, nullptr, false);
                if (!frame.is_discarded() && frame.is_object() &&
                    textField(frame, "ev") == "shutdown") {
                    cause_ = "server shutting down";
                    return;
                }
            }
            if (auto event = eventOfFrame(text)) network_.owner_.pushEvent(std::move(*event));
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

        // Keeps a quiet client (waiting for an opponent) from being closed as idle.
        void scheduleKeepAlive() {
            keepAliveTimer_.expires_after(network_.keepAlive_);
            keepAliveTimer_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
                if (ec || self->ended_) return;
                self->enqueue(R"({"op":"ping"})");
                self->scheduleKeepAlive();
            });
        }

        void end(const std::string& cause) {
            if (ended_) return;
            ended_ = true;
            keepAliveTimer_.cancel();
            beast::error_code ignored;
            beast::get_lowest_layer(ws_).socket().close(ignored);
            if (silent_) return;
            RoomEvent event;
            event.kind = RoomEvent::Kind::disconnected;
            event.text = cause;
            network_.owner_.pushEvent(std::move(event));
        }

        Network& network_;
        tcp::resolver resolver_;
        Stream ws_;
        net::steady_timer keepAliveTimer_;
        beast::flat_buffer buffer_;
        std::deque<std::string> outbox_;
        std::string cause_;
        bool open_ = false;
        bool writing_ = false;
        bool closing_ = false;
        bool ended_ = false;
        bool silent_ = false;
    };

    WsRoomService& owner_;
    WsRoomAddress address_;
    std::chrono::steady_clock::duration keepAlive_;
    // Declared before the io_context: connections that its destruction releases still
    // refer to it.
    net::ssl::context tlsContext_;
    std::optional<std::string> trustProblem_;  // set: every attempt ends with it
    net::io_context ioc_;
    net::executor_work_guard<net::io_context::executor_type> work_;
    std::shared_ptr<Attempt> current_;
    std::thread thread_;
};

WsRoomService::WsRoomService(WsRoomAddress address, double keepAliveSeconds)
    : WsRoomService(std::move(address), WsRoomTrust{}, keepAliveSeconds) {}

WsRoomService::WsRoomService(WsRoomAddress address, WsRoomTrust trust, double keepAliveSeconds)
    : network_(std::make_unique<Network>(*this, std::move(address), trust, keepAliveSeconds)) {}

WsRoomService::~WsRoomService() = default;

bool WsRoomService::sendRequest(std::string frame) {
    if (frame.size() > maxClientFrameBytes) return false;
    network_->send(std::move(frame));
    return true;
}

bool WsRoomService::connect(const RoomConnectSettings& settings) {
    if (connecting() || !validRoomVersion(settings.appVersion) ||
        !validNickname(settings.nickname)) {
        return false;
    }
    setNickname(settings.nickname);
    markConnectStarted();
    network_->open(frameText(
        json{{"op", "hello"}, {"version", settings.appVersion}, {"nickname", settings.nickname}}));
    return true;
}

void WsRoomService::disconnect() {
    if (!connecting()) return;
    network_->close();
}

bool WsRoomService::joinLobby() {
    if (!mayJoin()) return false;
    return sendRequest(R"({"op":"joinLobby"})");
}

bool WsRoomService::joinRandomRoom(const RoomProperties& expected, int expectedMaxPlayers) {
    if (!mayJoin() || !validRoomProperties(expected) || !validNickname(nickname())) return false;
    if (expectedMaxPlayers < 0 || expectedMaxPlayers > roomLimits::maxPlayersPerRoom) return false;
    markRequestPending();
    return sendRequest(frameText(json{{"op", "joinRandom"},
                                      {"expected", expected},
                                      {"maxPlayers", expectedMaxPlayers},
                                      {"nickname", nickname()}}));
}

bool WsRoomService::joinRandomOrCreateRoom(const RoomProperties& expected,
                                           const RoomOptions& options) {
    if (!mayJoin() || !validRoomProperties(expected) || !validRoomOptions(options)) return false;
    if (!validNickname(nickname())) return false;
    markRequestPending();
    return sendRequest(frameText(json{{"op", "joinRandomOrCreate"},
                                      {"expected", expected},
                                      {"maxPlayers", options.maxPlayers},
                                      {"properties", options.customProperties},
                                      {"lobbyProperties", options.lobbyProperties},
                                      {"nickname", nickname()}}));
}

bool WsRoomService::joinRoom(const std::string& name) {
    if (!mayJoin() || !validRoomName(name) || !validNickname(nickname())) return false;
    markRequestPending();
    return sendRequest(frameText(json{{"op", "join"}, {"name", name}, {"nickname", nickname()}}));
}

bool WsRoomService::createRoom(const std::string& name, const RoomOptions& options) {
    if (!mayJoin() || !validRoomOptions(options) || !validNickname(nickname())) return false;
    if (!name.empty() && !validRoomName(name)) return false;
    markRequestPending();
    return sendRequest(frameText(json{{"op", "create"},
                                      {"name", name},
                                      {"maxPlayers", options.maxPlayers},
                                      {"properties", options.customProperties},
                                      {"lobbyProperties", options.lobbyProperties},
                                      {"nickname", nickname()}}));
}

bool WsRoomService::leaveRoom() {
    if (!mayLeave()) return false;
    markRequestPending();
    return sendRequest(R"({"op":"leave"})");
}

bool WsRoomService::sendCall(const std::string& name, const std::vector<std::string>& args) {
    if (!inRoom() || !validCall(name, args)) return false;
    return sendRequest(frameText(json{{"op", "call"}, {"name", name}, {"args", args}}));
}

}  // namespace engine

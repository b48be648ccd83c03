// The parts of kuzo-rooms that share the network types: the server's state, the sessions'
// common logic and the mailboxes that carry frames between threads. Only the server's own
// sources include this; the program and the tests see server.h.
#pragma once

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "common/backoff.h"
#include "services/rooms/lobby.h"
#include "services/rooms/room_thread_placement.h"
#include "services/rooms/server.h"
#include "services/rooms/session_rules.h"

namespace rooms {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
// Sockets bound to one io_context's own executor type: a type-erased executor would be copied
// and queried on every operation of the busiest path.
using Socket = net::basic_stream_socket<tcp, net::io_context::executor_type>;
using PlainStream = beast::basic_stream<tcp, net::io_context::executor_type>;
using TlsStream = beast::ssl_stream<PlainStream>;
using UpgradeRequest = http::request<http::string_body>;

Clock::duration seconds(double value);
// The errors every closing connection produces; anything else is worth a log line.
bool expectedError(const beast::error_code& ec);
// Ends a connection whose read or write may still be in flight: those operations complete
// with operation_aborted, on the socket's own thread, and the peer is told at once (FIN);
// cancelling first lets a write the backend has already taken go out before the FIN, as a
// close does.
// The descriptor is closed when the socket is destroyed, once their handlers have run:
// Asio's io_uring backend (Boost 1.81), given a close with an operation in the kernel, hands
// the socket's state back for reuse before the cancellation completes, so the next socket
// accepted on that thread inherits the stale operation: the old handler never runs and the
// new socket's reads queue behind it.
void endConnection(Socket& socket);

class RoomSession;

// Sessions of one io_context that other threads queued frames for. A room's members may live
// on different threads; collecting them here costs one post per batch instead of one per
// frame, which is most of the price of a call between two threads.
class Mailbox {
  public:
    explicit Mailbox(net::io_context& context) : context_(context) {}
    net::io_context& context() { return context_; }
    // Thread-safe. The session's frames are already in its own inbox, in order.
    void schedule(std::shared_ptr<RoomSession> session);

  private:
    void drain();

    net::io_context& context_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<RoomSession>> ready_;
    bool drainPosted_ = false;
};

// A connection still in its first HTTP request, as the server sheds it.
class PendingConnection {
  public:
    virtual ~PendingConnection() = default;
    // Thread-safe: closes the connection on its own thread.
    virtual void shed() = 0;
};

class Server::Impl {
  public:
    explicit Impl(ServerConfig config);
    static std::vector<std::unique_ptr<net::io_context>> makeContexts(int count);

    net::io_context& nextContext() { return *contexts[nextContextIndex++ % contexts.size()]; }
    Mailbox& mailboxOf(net::io_context& context);
    // Threads by number, as RoomThreadPlacement counts them.
    int threadOf(const net::io_context& context) const;
    net::io_context& thread(int number) { return *contexts.at(std::size_t(number)); }
    void stopAll();

    void start();
    void run(bool handleSignals);
    void shutdown();
    void accept();
    void welcome(Socket socket);
    void loadTls();
    void scheduleStats();
    void checkDrained();

    // The member keeps its place until the grace period ends, then leaves unless it came back.
    void endGraceLater(const AwayTicket& ticket);
    void registerSession(const std::shared_ptr<RoomSession>& session);
    void unregisterSession(RoomSession* session);
    struct Pending {
        std::weak_ptr<PendingConnection> connection;
        bool shedding = false;  // closed already, on its way out
    };
    using PendingList = std::list<Pending>;
    // Counts a connection in its first request; past the maximum the oldest is shed.
    PendingList::iterator addPending(const std::shared_ptr<PendingConnection>& connection);
    void removePending(PendingList::iterator entry);
    std::size_t connectionCount() const {
        std::lock_guard lock(sessionsMutex);
        return sessions.size() + pendingHttp.size();
    }
    std::size_t sheddablePending = 0;  // pendingHttp entries not yet shedding
    // An accept that failed (out of descriptors, most often) fails again if retried at
    // once: wait a growing pause, logging at a bounded rate, while the open connections go
    // on being served.
    void pauseAccepting(const beast::error_code& ec);

    // Declared before the io_contexts: sessions that the io_contexts destroy last touch
    // these in their destructors.
    ServerConfig config;
    mutable std::mutex sessionsMutex;
    std::map<RoomSession*, std::weak_ptr<RoomSession>> sessions;
    PendingList pendingHttp;  // connections still in their first HTTP request, oldest first
    Lobby lobby;
    RoomThreadPlacement placement;
    std::atomic<bool> stopping{false};
    Clock::time_point drainDeadline;
    std::uint64_t callsAtLastStats = 0;
    unsigned short boundPort = 0;
    std::optional<net::ssl::context> tls;  // set when a certificate is configured

    std::vector<std::unique_ptr<net::io_context>> contexts;
    std::vector<net::executor_work_guard<net::io_context::executor_type>> guards;
    // After the contexts: sessions still waiting in a mailbox go before their io_context.
    std::vector<std::unique_ptr<Mailbox>> mailboxes;
    std::size_t nextContextIndex = 0;
    net::io_context& ioc;  // the first context: acceptor, timers, signals
    net::basic_socket_acceptor<tcp, net::io_context::executor_type> acceptor;
    net::steady_timer acceptPauseTimer;
    common::GrowingPause acceptPause;
    common::LogRateLimit acceptLogLimit{std::chrono::seconds(10)};
    net::steady_timer statsTimer;
    net::steady_timer drainTimer;
    net::signal_set signals;
};

// What every client session does, whatever carries its frames: the rules of the connection,
// the requests against the lobby, and the inbox that keeps frames from other threads in
// their order. A transport feeds it text frames and writes what it enqueues. Handlers of
// one session run on its io_context's thread only; deliver() may be called from any.
class RoomSession : public Peer, public std::enable_shared_from_this<RoomSession> {
  public:
    RoomSession(Server::Impl* server, net::io_context& context);
    ~RoomSession() override;

    // Frames are kept in arrival order in the inbox: the order of posted handlers is not
    // enough, because asio runs a thread's own posts after those of other threads.
    void deliver(Frame frame) override;
    void displaced() override;
    // On the session's thread: hands the frames other threads queued to the writer.
    void drainInbox();
    // Thread-safe: says why, then closes cleanly.
    void beginShutdown();

  protected:
    // Writes a frame after those already queued; on the session's thread.
    virtual void enqueue(Frame frame) = 0;
    // Sends the close frame after the queued frames, then calls closeStarted(); on the
    // session's thread.
    virtual void closeAfterWrites(std::uint16_t code) = 0;
    // The peer did not answer our close in time, or went silent: end the connection now.
    virtual void cutOff() = 0;
    // A WebSocket ping, which any live peer answers; on the session's thread.
    virtual void sendPing() = 0;
    // The room just joined lives on another thread; the transport may move there.
    virtual void roomLivesElsewhere(net::io_context&) {}

    // The connection's deadlines and its backlog, the same over every transport. The
    // transport tells what it hears and when its close begins; the session's timer closes a
    // silent connection and cuts off one that does not answer the close.
    void heard() { clock_.heard(Clock::now()); }
    void closeStarted();
    // Starts the timer on the session's current thread: once open, and after a move.
    void startDeadlines();
    // Before moving threads, and once the connection is over.
    void stopDeadlines() { deadlineTimer_.reset(); }
    // False when a frame more would be too many unread: the transport drops the client.
    bool backlogAllows(std::size_t queued);

    void handleText(std::string_view text);
    void handleBinary();
    void reply(const ProtocolError& error);
    // Registers the session for shutdown once its handshake is done.
    void opened();
    // The connection is over. A member whose connection dropped keeps its place for the
    // grace period; one that said goodbye (a close frame, or closed by us for misbehaving)
    // leaves at once so the others' counts are right.
    void leaveEverything();
    // The peer sent its close: it leaves the room now, even if its TCP side stays open.
    void peerClosed();
    // We close the connection on purpose: no place is kept.
    void closeDeliberately(std::uint16_t code);

    net::io_context& context() const { return *context_; }
    bool onOwnThread() const { return context_->get_executor().running_in_this_thread(); }
    // Moving the session to another thread, on its current thread: hold deliveries (they
    // wait in the inbox), give up the old thread's resources, then moveTo(); the new
    // thread takes the session up and calls resumeDeliveries().
    void holdDeliveries();
    void moveTo(net::io_context& target);
    void resumeDeliveries();
    net::io_context& currentContext();

    Server::Impl* server_;
    SessionRules rules_;

  private:
    void armDeadline();
    void onDeadline();
    void watchSilence(bool watched);

    void send(std::string text);
    void perform(const Request& request);
    void onHello(const HelloRequest& hello);
    void onJoinLobby();
    bool refuseWhileStopping(const char* event);
    void onJoinRandom(const JoinRandomRequest& request);
    void onJoinRandomOrCreate(const JoinRandomOrCreateRequest& request);
    void onJoin(const JoinRequest& request);
    void onCreate(const CreateRequest& request);
    void settle(JoinOutcome& outcome, const char* failureEvent);
    void followRoom(RoomHandle room);
    void onResume(const ResumeRequest& request);
    void onLeave();
    void onCall(const CallRequest& call);

    net::io_context* context_;  // guarded by inboxMutex_; changed only while deliveries are held
    int thread_;                // the number of context_
    Mailbox* mailbox_;          // of context_; guarded by inboxMutex_
    RoomHandle room_;           // the room last joined; the lobby checks that we are still in it
    std::mutex inboxMutex_;
    std::vector<Frame> inbox_;
    bool drainPosted_ = false;  // the session waits in a mailbox, or deliveries are held
    bool held_ = false;
    bool registered_ = false;
    bool left_ = false;
    bool deliberate_ = false;  // the connection ends on purpose, not by a drop
    ConnectionClock clock_;
    std::optional<net::steady_timer> deadlineTimer_;  // on the thread the session is on
};

// A plain WebSocket connection after its upgrade request; `early` holds bytes that came
// after the request. The server's own framing: see ws_frames.h.
void startPlainSession(Socket socket, Server::Impl* server, const UpgradeRequest& request,
                       std::string_view early);
// A WebSocket over TLS, framed by the library.
void startTlsSession(TlsStream stream, Server::Impl* server, UpgradeRequest request);

// Why an upgrade request cannot be accepted as a WebSocket, or nullopt when it can.
std::optional<http::status> upgradeRefusal(const UpgradeRequest& request);

}  // namespace rooms

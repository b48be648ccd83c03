/*
 * Signs a user in on worker threads and hands the outcome back on the thread that calls poll().
 * signIn() starts a thread that goes through Impl::run(), from discovery to the checked token, and
 * then queues the outcome in `finished`; poll() empties that queue, runs the callbacks and joins
 * the threads that have ended. Caller and worker share that mutex-guarded queue, two atomic flags
 * per attempt, and the options, which are only read once the constructor has set them. The
 * destructor joins the threads before Impl goes away, because they hold a plain pointer to it.
 */
#include "platform/sign_in_oidc.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/log.h"

extern char** environ;

namespace engine {
namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kCallbackPath = "/callback";
constexpr size_t kMaxDocument = 1 << 20;
constexpr size_t kMaxRequestHead = 8 * 1024;

// ---- HTTP to the provider ------------------------------------------------------------

size_t appendBody(char* data, size_t size, size_t count, void* target) {
    auto* body = static_cast<std::string*>(target);
    // Returning less than was offered makes curl stop with a write error, so an oversized body
    // ends as nullopt in fetch() instead of being cut short.
    if (body->size() + size * count > kMaxDocument) return 0;
    body->append(data, size * count);
    return size * count;
}

// GET, or POST of a form body; the body of a 200 answer, nullopt otherwise.
std::optional<std::string> fetch(const std::string& url, const std::string* formBody = nullptr) {
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return std::nullopt;
    std::string body;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    // The token and key addresses come out of the discovery document, so curl is held to web
    // schemes and will not open, say, a file: address.
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    // fetch() runs on worker threads, where curl's timeouts must not rely on signals, which belong
    // to the whole process.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 5L);
    // Covers the whole transfer, connecting included. A transfer does not look at the stop flag,
    // so this also bounds how long a join waits for one.
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 15L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    if (formBody) {
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(formBody->size()));
        curl_easy_setopt(curl.get(), CURLOPT_COPYPOSTFIELDS, formBody->c_str());
    }
    if (curl_easy_perform(curl.get()) != CURLE_OK) return std::nullopt;
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    // curl does not follow redirects unless told to, so a 302 ends here as nullopt too.
    if (status != 200) return std::nullopt;
    return body;
}

std::string randomText(size_t bytes) {
    std::string raw(bytes, '\0');
    // The result is raw bytes, not printable text. A failure throws, and the thread body in
    // signIn() turns that into a failed outcome.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1)
        throw std::runtime_error("no random bytes");
    return raw;
}

// Wall-clock time, because a token's expiry is a calendar time; the waits below use the steady
// clock instead.
long long secondsSinceEpoch() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The browser opened on the authorization address. xdg-open returns once it has handed the
// address on; a stand-in browser may run until the redirect has been answered, so the
// process is watched while the answer is awaited and reaped at the end.
class Browser {
  public:
    Browser(const std::string& command, const std::string& url) {
        // No shell is involved: the address stays one argument whatever characters it holds, and
        // `command` must be a bare program name or path, without options.
        std::array<char*, 3> argv{const_cast<char*>(command.c_str()),
                                  const_cast<char*>(url.c_str()), nullptr};
        if (::posix_spawnp(&pid_, command.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
    }
    // Blocks until the command has exited, so run() does not return before that. A child already
    // reaped by failed() is not waited for again, since its pid may have been reused.
    ~Browser() {
        if (pid_ > 0 && !reaped_) ::waitpid(pid_, nullptr, 0);
    }
    // True once it is known that no browser opened: it could not start, or it exited with
    // a failure (xdg-open exits 3 when it finds no browser).
    bool failed() {
        if (pid_ <= 0) return true;
        if (reaped_) return status_ != 0;
        int status = 0;
        // WNOHANG gives 0 while the command still runs, which is no failure. Exit 0 gives false
        // and the wait goes on, exit 3 gives true, and death by a signal counts as 1.
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        reaped_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
        return status_ != 0;
    }

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

// ---- the loopback redirect -----------------------------------------------------------

class Loopback {
  public:
    Loopback() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system choose a free port; getsockname() below reads back which one it
        // was.
        address.sin_port = 0;
        socklen_t size = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            close();
            return;
        }
        port_ = ntohs(address.sin_port);
    }
    ~Loopback() { close(); }
    bool ok() const { return fd_ >= 0; }
    // Goes out twice, in the authorization address and in the token request, and OAuth wants the
    // same text both times.
    std::string redirectUri() const {
        return "http://127.0.0.1:" + std::to_string(port_) + kCallbackPath;
    }

    // Waits for the browser's request that answers this sign-in, until the time is up,
    // `stop` is set or the browser is known to have failed. Other requests (a favicon, a stale or
    // forged state) are answered and the wait goes on.
    enum class Wait { answered, browserFailed, gaveUp };
    Wait awaitRedirect(const std::string& state, Clock::time_point deadline,
                       const std::atomic<bool>& stop, Browser& browser, oidc::Redirect& redirect) {
        while (!stop && Clock::now() < deadline) {
            if (browser.failed()) return Wait::browserFailed;
            pollfd waiting{fd_, POLLIN, 0};
            // Waiting in slices of 100 ms lets the loop notice `stop`, the deadline or a failed
            // browser soon after it happens.
            if (::poll(&waiting, 1, 100) <= 0) continue;
            int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            std::string target = readTarget(client, deadline);
            redirect = oidc::readRedirect(target, kCallbackPath, state);
            answer(client, redirect.kind);
            ::close(client);
            // A code and a denial both end the wait; a foreign request has had its 404 and the
            // listener stays open. The caller may rely on `redirect` only when the result is
            // `answered`.
            if (redirect.kind != oidc::Redirect::Kind::foreign) return Wait::answered;
        }
        return Wait::gaveUp;
    }

  private:
    // The target of the request line, read within a short time and a size limit.
    static std::string readTarget(int client, Clock::time_point deadline) {
        std::string head;
        // Requests are served one at a time, so a connection that sends nothing can hold up the
        // real redirect for about five seconds at most.
        auto readBy = std::min(deadline, Clock::now() + std::chrono::seconds(5));
        while (head.find("\r\n") == std::string::npos && head.size() < kMaxRequestHead &&
               Clock::now() < readBy) {
            pollfd waiting{client, POLLIN, 0};
            if (::poll(&waiting, 1, 100) <= 0) continue;
            char buffer[1024];
            ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            head.append(buffer, static_cast<size_t>(got));
        }
        size_t lineEnd = head.find("\r\n");
        // An unfinished line or another method gives an empty target. Past this check lineEnd is
        // at least 4, so the subtraction below cannot wrap.
        if (lineEnd == std::string::npos || head.rfind("GET ", 0) != 0) return {};
        // For "GET /callback?state=a HTTP/1.1" this leaves "/callback?state=a HTTP/1.1", and the
        // cut at the first space then drops the version.
        std::string line = head.substr(4, lineEnd - 4);
        return line.substr(0, line.find(' '));
    }

    static void answer(int client, oidc::Redirect::Kind kind) {
        const char* text = kind == oidc::Redirect::Kind::code
                               ? "You are signed in. You can close this window and return to Kuzo."
                           : kind == oidc::Redirect::Kind::denied
                               ? "Sign-in cancelled. You can close this window."
                               : "Not found.";
        std::string body = std::string(
                               "<!DOCTYPE html><html><head><meta "
                               "charset=\"utf-8\"><title>Kuzo</title></head><body><p>") +
                           text + "</p></body></html>";
        std::string status = kind == oidc::Redirect::Kind::foreign ? "404 Not Found" : "200 OK";
        // MSG_NOSIGNAL below turns a browser that has hung up into an ignored error rather than a
        // SIGPIPE, which would by default end the process.
        std::string reply = "HTTP/1.1 " + status +
                            "\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n"
                            "Content-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body;
        (void)!::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
    }

    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd_ = -1;
    unsigned short port_ = 0;
};

}  // namespace

// sign_in_web.cpp defines this and the OidcSignIn methods as well, so a program links one of the
// two files.
SignInService::~SignInService() = default;

struct OidcSignIn::Impl {
    OidcSignInOptions options;

    // One sign-in under way: its thread and its stop flag.
    struct Attempt {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> stop;
        std::shared_ptr<std::atomic<bool>> ended;  // set by the thread as it returns
    };
    std::vector<Attempt> attempts;  // touched on the main thread only

    std::mutex mutex;  // guards finished
    std::deque<std::pair<SignInDone, SignInOutcome>> finished;

    void finish(SignInDone done, SignInOutcome outcome) {
        std::lock_guard lock(mutex);
        finished.emplace_back(std::move(done), std::move(outcome));
    }

    const oidc::Provider* find(const std::string& name) const {
        for (const oidc::Provider& provider : options.providers)
            if (provider.name == name && !provider.issuer.empty() && !provider.clientId.empty())
                return &provider;
        return nullptr;
    }

    SignInOutcome run(const oidc::Provider& provider, const std::atomic<bool>& stop) const;
};

SignInOutcome OidcSignIn::Impl::run(const oidc::Provider& provider,
                                    const std::atomic<bool>& stop) const {
    // Trailing slashes are cut only to build the address. The comparison below uses the configured
    // issuer as written, so one with a final "/" does not match a document that names it without.
    std::string issuer = provider.issuer;
    while (!issuer.empty() && issuer.back() == '/') issuer.pop_back();
    auto document = fetch(issuer + idtoken::kDiscoveryPath);
    auto discovery = document ? idtoken::parseDiscovery(*document) : std::nullopt;
    if (!discovery) return signInFailed("NetworkError", "the sign-in provider cannot be reached");
    if (discovery->issuer != provider.issuer)
        return signInFailed("DeveloperError", "the sign-in provider is misconfigured");

    // Opened before the browser, because the authorization address needs its port and the redirect
    // must find something listening.
    Loopback loopback;
    if (!loopback.ok())
        return signInFailed("DeveloperError", "cannot listen for the browser's answer");
    // The verifier stays here until the token request; only the challenge goes through the
    // browser.
    oidc::Pkce pkce = oidc::makePkce(randomText(32));
    // State and nonce hold 128 random bits each: the state ties the redirect to this attempt, the
    // nonce ties the ID token to it.
    std::string state = idtoken::base64UrlEncode(randomText(16));
    std::string nonce = idtoken::base64UrlEncode(randomText(16));
    std::string url =
        oidc::authorizationUrl({discovery->authorizationEndpoint, provider.clientId,
                                loopback.redirectUri(), state, nonce, pkce.challenge});
    // Declared after `loopback`, so it is destroyed first and the port stays open until the
    // command has exited.
    Browser browser(options.browserCommand, url);
    oidc::Redirect redirect;
    auto wait = loopback.awaitRedirect(state, Clock::now() + options.answerTimeout, stop, browser,
                                       redirect);
    if (wait == Loopback::Wait::browserFailed)
        return signInFailed("DeveloperError", "cannot open a web browser");
    if (wait == Loopback::Wait::gaveUp || redirect.kind == oidc::Redirect::Kind::denied)
        return signInCancelled();

    std::string body = oidc::tokenRequestBody(redirect.code, loopback.redirectUri(),
                                              provider.clientId, pkce.verifier);
    auto tokenAnswer = fetch(discovery->tokenEndpoint, &body);
    auto idToken = tokenAnswer ? oidc::readIdToken(*tokenAnswer) : std::nullopt;
    if (!idToken) return signInFailed("NetworkError", "the sign-in provider gave no ID token");
    auto keySet = fetch(discovery->jwksUri);
    auto keys = keySet ? idtoken::parseKeySet(*keySet) : std::nullopt;
    if (!keys) return signInFailed("NetworkError", "the sign-in provider's keys cannot be read");
    auto verified = idtoken::verify(
        *idToken, *keys, {provider.issuer, provider.clientId, nonce, secondsSinceEpoch()});
    if (!verified.ok()) return signInFailed("InvalidAccount", idtoken::describe(verified.failure));
    SignInOutcome outcome;
    outcome.kind = SignInOutcome::Kind::signedIn;
    outcome.user = oidc::userOf(provider, *verified.claims, std::move(*idToken));
    return outcome;
}

OidcSignIn::OidcSignIn(OidcSignInOptions options) : impl_(std::make_unique<Impl>()) {
    // curl's global set-up is not thread-safe: done here, before any worker runs.
    static std::once_flag curlReady;
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    impl_->options = std::move(options);
}

OidcSignIn::~OidcSignIn() {
    for (auto& attempt : impl_->attempts) {
        *attempt.stop = true;
        if (attempt.thread.joinable()) attempt.thread.join();
    }
}

bool OidcSignIn::hasProvider(const std::string& provider) const {
    return impl_->find(provider) != nullptr;
}

void OidcSignIn::signIn(const std::string& providerName, SignInDone done) {
    const oidc::Provider* provider = impl_->find(providerName);
    if (!provider) {
        // Queued rather than called, so `done` does not run inside signIn() even when nothing was
        // started.
        impl_->finish(
            std::move(done),
            signInFailed("DeveloperError", "no sign-in provider " + providerName + " configured"));
        return;
    }
    // A new sign-in ends the one under way: its browser answer is no longer awaited.
    for (auto& attempt : impl_->attempts) *attempt.stop = true;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    Impl* impl = impl_.get();
    std::thread thread([impl, provider = *provider, stop, ended, done = std::move(done)]() mutable {
        SignInOutcome outcome;
        // An exception leaving a thread function would terminate the program, so a throw from
        // randomText(), for one, becomes an outcome.
        try {
            outcome = impl->run(provider, *stop);
        } catch (const std::exception& error) {
            outcome = signInFailed("InternalError", error.what());
        }
        // A failure after `stop` was set counts as a cancellation, so replacing a sign-in shows no
        // error for the old one; one that had already succeeded keeps its result.
        if (*stop && outcome.kind != SignInOutcome::Kind::signedIn) outcome = signInCancelled();
        // Comes before `ended` is set, so that once poll() joins the thread its outcome is already
        // in the queue.
        impl->finish(std::move(done), std::move(outcome));
        *ended = true;
    });
    impl_->attempts.push_back({std::move(thread), stop, ended});
}

std::string OidcSignIn::resumingProvider() const {
    return {};
}

void OidcSignIn::poll() {
    std::deque<std::pair<SignInDone, SignInOutcome>> ready;
    {
        // The lock covers only the swap. The callbacks run without it, so one may call signIn(),
        // whose finish() can take the same mutex; what that queues waits for the next poll().
        std::lock_guard lock(impl_->mutex);
        ready.swap(impl_->finished);
    }
    for (auto& [done, outcome] : ready) {
        if (outcome.kind == SignInOutcome::Kind::failed)
            logWarn("sign-in failed: " + outcome.error);
        if (done) done(std::move(outcome));
    }
    // Threads that have returned are joined here, on the main thread.
    auto& attempts = impl_->attempts;
    // Runs after the callbacks, since one that calls signIn() adds to `attempts` and could
    // invalidate the iterator. The join is short, because setting `ended` is the last step of the
    // thread's body.
    for (auto it = attempts.begin(); it != attempts.end();) {
        if (!*it->ended) {
            ++it;
            continue;
        }
        it->thread.join();
        it = attempts.erase(it);
    }
}

}  // namespace engine

/*
 * Runs HTTP requests on one worker thread and hands the answers back to whichever thread calls
 * poll. A request becomes a Transfer that submit queues under the mutex; the worker takes it,
 * starts it on the shared curl multi handle and, when curl reports its end, turns it into a
 * WebResponse in the finished queue. Between construction and shutdown the multi handle belongs to
 * the worker, and other threads just wake it. The mutex guards the two queues, while pending and
 * stopping are atomics.
 */
#include "platform/web_client_curl.h"

#include <curl/curl.h>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace engine {
namespace {

// curl's global setup has to come before its other calls, and call_once lets several clients be
// created, even on different threads, with one setup.
void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string trimLineEnd(std::string line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' '))
        line.pop_back();
    return line;
}

}  // namespace

// One request in flight; owned by the worker from submission until completion.
struct Transfer {
    std::string url;
    std::string body;
    bool isPost = false;
    WebHeaders headers;
    WebDone done;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    std::string received;
    std::string statusLine;
    WebHeaders receivedHeaders;
    size_t limit = 0;
    bool tooLarge = false;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // The easy handle goes first because curl does not copy the header list and may refer to it
    // until cleanup. The handle must already be out of the multi handle, which complete and run
    // see to. A Transfer that was not started has both pointers null.
    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        curl_slist_free_all(headerList);
    }
};

struct CurlWebClient::Impl {
    // Read by callers and the worker without a lock, which works because it is set before the
    // worker starts and not changed afterwards.
    CurlWebOptions options;
    CURLM* multi = nullptr;
    std::thread worker;
    std::atomic<bool> stopping{false};
    std::atomic<size_t> pending{0};

    std::mutex mutex;                  // guards submitted and finished
    std::condition_variable answered;  // finished gained an answer
    std::deque<std::unique_ptr<Transfer>> submitted;
    std::deque<std::pair<WebDone, WebResponse>> finished;

    void submit(std::unique_ptr<Transfer> transfer);
    void run();
    void start(std::unique_ptr<Transfer> transfer, std::deque<std::unique_ptr<Transfer>>& active);
    void complete(CURL* easy, CURLcode result, std::deque<std::unique_ptr<Transfer>>& active);
};

namespace {

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    size_t bytes = size * count;
    // A body of exactly the limit passes, one byte more fails. The flag lets complete name the
    // cause, since curl itself would just report a write error.
    if (transfer->received.size() + bytes > transfer->limit) {
        transfer->tooLarge = true;
        return 0;  // makes curl fail the transfer
    }
    transfer->received.append(data, bytes);
    return bytes;
}

// Keeps the last status line: after a "100 Continue" or a redirect the final one counts.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    size_t bytes = size * count;
    std::string_view line(data, bytes);
    if (line.substr(0, 5) == "HTTP/") {
        transfer->statusLine = trimLineEnd(std::string(line));
        transfer->receivedHeaders.clear();
        return bytes;
    }
    size_t colon = line.find(':');
    // The blank line that ends the headers has no colon. Headers past the 64th are dropped, yet
    // the full byte count is returned, because any other value would make curl abort the transfer.
    if (colon == std::string_view::npos || transfer->receivedHeaders.size() >= 64) return bytes;
    // "Content-Type: text/html" is stored as "content-type" and "text/html"; WebResponse::header
    // compares exactly and relies on the lowercase name.
    std::string name(line.substr(0, colon));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = trimLineEnd(std::string(line.substr(colon + 1)));
    size_t start = value.find_first_not_of(" \t");
    transfer->receivedHeaders.emplace_back(std::move(name),
                                           start == std::string::npos ? "" : value.substr(start));
    return bytes;
}

}  // namespace

void CurlWebClient::Impl::submit(std::unique_ptr<Transfer> transfer) {
    transfer->limit = options.maxResponseBytes;
    // Counted before the worker can see the transfer, so the decrement in poll cannot come first
    // and wrap the unsigned count.
    ++pending;
    {
        std::lock_guard lock(mutex);
        submitted.push_back(std::move(transfer));
    }
    // Without this the worker could sleep in curl_multi_poll for up to a second before noticing
    // the request. A wakeup sent while it is busy makes its next poll return at once.
    curl_multi_wakeup(multi);
}

void CurlWebClient::Impl::start(std::unique_ptr<Transfer> transfer,
                                std::deque<std::unique_ptr<Transfer>>& active) {
    CURL* easy = curl_easy_init();
    transfer->easy = easy;
    curl_easy_setopt(easy, CURLOPT_URL, transfer->url.c_str());
    // curl keeps raw pointers to the Transfer and its error buffer. They stay valid while
    // ownership moves between queues, because the unique_ptr moves and the object does not.
    curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorBuffer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
    // Keeps curl from using signals for timeouts, which do not suit a program with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirected post is not followed: a 302 comes back as the answer and, being below 400,
    // counts as ok.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, transfer->isPost ? 0L : 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, options.connectTimeoutSeconds);
    const double limit =
        transfer->isPost ? options.requestTimeoutSeconds : options.downloadTimeoutSeconds;
    // Milliseconds keep fractions of a second: 0.5 becomes 500. A result of 0 means no limit to
    // curl.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(limit * 1000));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, options.verifyPeer ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, options.verifyPeer ? 2L : 0L);
    if (!options.caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, options.caFile.c_str());
    if (transfer->isPost) {
        // The size must be set before the copy; otherwise curl would measure the body as a C
        // string and cut it at a zero byte.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(transfer->body.size()));
        // COPYPOSTFIELDS: curl keeps its own copy of the body.
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, transfer->body.c_str());
        transfer->headerList = curl_slist_append(transfer->headerList,
                                                 "Content-Type: application/x-www-form-urlencoded");
    }
    for (const auto& [name, value] : transfer->headers)
        transfer->headerList =
            curl_slist_append(transfer->headerList, (name + ": " + value).c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headerList);
    curl_multi_add_handle(multi, easy);
    active.push_back(std::move(transfer));
}

void CurlWebClient::Impl::complete(CURL* easy, CURLcode result,
                                   std::deque<std::unique_ptr<Transfer>>& active) {
    Transfer* raw = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &raw);
    curl_multi_remove_handle(multi, easy);
    WebResponse response;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.status);
    response.text = std::move(raw->received);
    response.headers = std::move(raw->receivedHeaders);
    if (result != CURLE_OK) {
        // The text is copied into the response here, as the error buffer dies with the Transfer
        // below. When a transfer breaks off midway, ok stays false but the status and the part
        // received so far are kept.
        response.error = raw->tooLarge         ? "response too large"
                         : raw->errorBuffer[0] ? raw->errorBuffer
                                               : curl_easy_strerror(result);
    } else if (response.status >= 400 || response.status == 0) {
        response.error =
            raw->statusLine.empty() ? "HTTP " + std::to_string(response.status) : raw->statusLine;
    } else {
        response.ok = true;
    }
    // Taken out before the erase destroys the Transfer. It is not run here, because this is the
    // worker thread.
    WebDone done = std::move(raw->done);
    for (auto it = active.begin(); it != active.end(); ++it) {
        if (it->get() != raw) continue;
        active.erase(it);
        break;
    }
    {
        std::lock_guard lock(mutex);
        finished.emplace_back(std::move(done), std::move(response));
    }
    answered.notify_all();
}

void CurlWebClient::Impl::run() {
    std::deque<std::unique_ptr<Transfer>> active;
    while (!stopping) {
        std::deque<std::unique_ptr<Transfer>> fresh;
        {
            std::lock_guard lock(mutex);
            // Swapping keeps the lock short, so callers of submit do not wait while transfers are
            // being set up.
            fresh.swap(submitted);
        }
        for (auto& transfer : fresh) start(std::move(transfer), active);

        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        // The easy handle and result are read from the message before complete runs, because
        // removing the handle invalidates the message.
        while (CURLMsg* message = curl_multi_info_read(multi, &queued))
            if (message->msg == CURLMSG_DONE)
                complete(message->easy_handle, message->data.result, active);
        // Sleeps until a socket is ready, a curl timer is due or a wakeup arrives, at most 1000
        // ms.
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    // Shutdown with requests still in flight: the handles must leave the multi handle before
    // active is destroyed and cleans them up.
    for (auto& transfer : active) curl_multi_remove_handle(multi, transfer->easy);
}

CurlWebClient::CurlWebClient(CurlWebOptions options) : impl_(std::make_unique<Impl>()) {
    initCurlOnce();
    impl_->options = std::move(options);
    impl_->multi = curl_multi_init();
    // Started last, since run uses the options and the multi handle straight away.
    impl_->worker = std::thread([impl = impl_.get()] { impl->run(); });
}

CurlWebClient::~CurlWebClient() {
    // The flag is set before the wakeup, or the worker could wake, see it unset and sleep again.
    // The join comes before the multi handle is freed because the worker uses it until run
    // returns.
    impl_->stopping = true;
    curl_multi_wakeup(impl_->multi);
    impl_->worker.join();
    {
        std::lock_guard lock(impl_->mutex);
        impl_->submitted.clear();
        impl_->finished.clear();
    }
    curl_multi_cleanup(impl_->multi);
}

void CurlWebClient::post(std::string url, WebHeaders headers, std::string formBody, WebDone done) {
    auto transfer = std::make_unique<Transfer>();
    transfer->url = std::move(url);
    transfer->headers = std::move(headers);
    transfer->body = std::move(formBody);
    transfer->isPost = true;
    transfer->done = std::move(done);
    impl_->submit(std::move(transfer));
}

void CurlWebClient::download(std::string url, WebDone done) {
    auto transfer = std::make_unique<Transfer>();
    transfer->url = std::move(url);
    transfer->done = std::move(done);
    impl_->submit(std::move(transfer));
}

void CurlWebClient::poll() {
    std::deque<std::pair<WebDone, WebResponse>> ready;
    {
        std::lock_guard lock(impl_->mutex);
        // Each `done` runs without the lock, because it may call post or download, and submit
        // locks the same mutex. Answers that arrive meanwhile wait for the next poll.
        ready.swap(impl_->finished);
    }
    for (auto& [done, response] : ready) {
        // Lowered before the call, so a `done` that asks for pending() does not find itself
        // counted.
        --impl_->pending;
        if (done) done(std::move(response));
    }
}

size_t CurlWebClient::pending() const {
    return impl_->pending;
}

bool CurlWebClient::waitForAnswer(std::chrono::microseconds limit) {
    std::unique_lock lock(impl_->mutex);
    // The condition is checked before waiting and after each wakeup, so an answer that is already
    // queued returns true at once. Nothing is taken from the queue; poll does that.
    return impl_->answered.wait_for(lock, limit, [this] { return !impl_->finished.empty(); });
}

}  // namespace engine

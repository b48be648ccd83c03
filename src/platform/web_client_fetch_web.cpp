/*
 * Runs web requests through the browser's fetch and queues the answers for poll. post and download
 * fill a Request, and Impl::start hands it to the browser and keeps it in the running map. The
 * ended callback builds the WebResponse and moves the `done` from running to finished, which poll
 * empties. No lock guards these containers, so callbacks and callers have to share one thread.
 */
#include <emscripten/fetch.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <map>

#include "platform/web_client_fetch.h"

namespace engine {

namespace {

struct Request {
    // The callback is a static function, so this is its way back to the client.
    FetchWebClient::Impl* owner = nullptr;
    WebDone done;
    std::string method;
    std::string body;
    std::vector<std::string> headerTexts;  // owned: the fetch only points at them
    std::vector<const char*> headerList;   // name, value, ..., nullptr
};

WebHeaders headersOf(emscripten_fetch_t* fetch) {
    WebHeaders out;
    size_t length = emscripten_fetch_get_response_headers_length(fetch);
    if (length == 0) return out;
    // The reported length leaves out the closing zero, hence the extra byte.
    std::string raw(length + 1, '\0');
    emscripten_fetch_get_response_headers(fetch, raw.data(), raw.size());
    char** pairs = emscripten_fetch_unpack_response_headers(raw.c_str());
    if (!pairs) return out;
    // The array alternates name and value and ends with a null pointer.
    for (char** p = pairs; p[0] && p[1]; p += 2) {
        std::string name = p[0];
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::string value = p[1];
        while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
        out.emplace_back(std::move(name), std::move(value));
    }
    emscripten_fetch_free_unpacked_response_headers(pairs);
    return out;
}

}  // namespace

struct FetchWebClient::Impl {
    FetchWebOptions options;
    std::map<emscripten_fetch_t*, std::unique_ptr<Request>> running;
    std::deque<std::pair<WebDone, WebResponse>> finished;

    void start(std::string url, std::unique_ptr<Request> request, double timeoutSeconds) {
        emscripten_fetch_attr_t attr;
        emscripten_fetch_attr_init(&attr);
        // Copies at most one byte less than the field holds; attr_init has zeroed the struct, so
        // the text stays terminated.
        std::strncpy(attr.requestMethod, request->method.c_str(), sizeof attr.requestMethod - 1);
        attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
        attr.timeoutMSecs = static_cast<unsigned long>(timeoutSeconds * 1000);
        // These pointers lead into the strings themselves, so headerTexts must not change from
        // here on.
        for (const std::string& text : request->headerTexts)
            request->headerList.push_back(text.c_str());
        request->headerList.push_back(nullptr);
        attr.requestHeaders = request->headerList.data();
        if (request->method == "POST") {
            attr.requestData = request->body.data();
            attr.requestDataSize = request->body.size();
        }
        request->owner = this;
        // The fetch refers to the Request, its header list and its body. Moving the unique_ptr
        // into running below keeps them alive at the same address until ended erases the entry.
        attr.userData = request.get();
        attr.onsuccess = &Impl::ended;
        attr.onerror = &Impl::ended;
        emscripten_fetch_t* fetch = emscripten_fetch(&attr, url.c_str());
        if (!fetch) {
            WebResponse failed;
            failed.error = "the browser refused the request";
            // Queued, not called here, so the caller gets this failure from poll like any other
            // and its `done` does not run inside post or download.
            finished.emplace_back(std::move(request->done), std::move(failed));
            return;
        }
        running.emplace(fetch, std::move(request));
    }

    // Success and failure alike: the browser calls this once per request.
    static void ended(emscripten_fetch_t* fetch) {
        auto* request = static_cast<Request*>(fetch->userData);
        Impl* self = request->owner;
        WebResponse response;
        response.status = fetch->status;
        response.headers = headersOf(fetch);
        // Checked once the whole body has been loaded. An oversized answer keeps its status and
        // headers, but its text stays empty.
        if (fetch->numBytes > self->options.maxResponseBytes) {
            response.error = "response too large";
        } else {
            if (fetch->data)
                response.text.assign(fetch->data, static_cast<size_t>(fetch->numBytes));
            if (fetch->status == 0) {
                response.error = "no answer (refused, unreachable or over the time limit)";
            } else if (fetch->status >= 400) {
                std::string line = fetch->statusText;
                // A 404 gives "HTTP 404 Not Found", or just "HTTP 404" when the server sends no
                // reason text, as with HTTP/2.
                response.error =
                    "HTTP " + std::to_string(fetch->status) + (line.empty() ? "" : " " + line);
            } else {
                response.ok = true;
            }
        }
        auto it = self->running.find(fetch);
        if (it != self->running.end()) {
            // The `done` is moved out before the erase destroys the Request. The fetch is closed
            // last, after its status, headers and data have been read.
            self->finished.emplace_back(std::move(it->second->done), std::move(response));
            self->running.erase(it);
        }
        emscripten_fetch_close(fetch);
    }
};

FetchWebClient::FetchWebClient(FetchWebOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = options;
}

FetchWebClient::~FetchWebClient() {
    // Closing a running fetch aborts it; its callback no longer comes.
    for (auto& [fetch, request] : impl_->running) emscripten_fetch_close(fetch);
}

void FetchWebClient::post(std::string url, WebHeaders headers, std::string formBody, WebDone done) {
    auto request = std::make_unique<Request>();
    request->method = "POST";
    request->done = std::move(done);
    request->body = std::move(formBody);
    // Names and values alternate in this list, so each header must add exactly two entries, or
    // later names and values would trade places.
    request->headerTexts = {"Content-Type", "application/x-www-form-urlencoded"};
    for (auto& [name, value] : headers) {
        request->headerTexts.push_back(std::move(name));
        request->headerTexts.push_back(std::move(value));
    }
    impl_->start(std::move(url), std::move(request), impl_->options.requestTimeoutSeconds);
}

void FetchWebClient::download(std::string url, WebDone done) {
    auto request = std::make_unique<Request>();
    request->method = "GET";
    request->done = std::move(done);
    // With no header texts, the list that start builds holds just the closing null.
    impl_->start(std::move(url), std::move(request), impl_->options.downloadTimeoutSeconds);
}

void FetchWebClient::poll() {
    // A `done` may start another request; it is delivered on the next poll.
    std::deque<std::pair<WebDone, WebResponse>> ready;
    // Swapped out because start can append a refused request to finished while a `done` runs,
    // which would upset a loop over that queue.
    ready.swap(impl_->finished);
    for (auto& [done, response] : ready)
        if (done) done(std::move(response));
}

size_t FetchWebClient::pending() const {
    // A request sits in one of the two containers until poll swaps finished out, so a `done` that
    // asks finds its whole batch already uncounted.
    return impl_->running.size() + impl_->finished.size();
}

}  // namespace engine

/*
 * Fetches one document with libcurl while the caller waits; the body arrives in pieces through a
 * write callback, which gathers them in a string under a size cap.
 */
#include "services/backend/http_fetch.h"

#include <curl/curl.h>

#include <memory>

namespace backend {
namespace {

constexpr size_t kMaxBody = 1 << 20;

// Returning a count other than the one offered makes libcurl fail the transfer, so httpGet drops
// the part already gathered.
size_t append(char* data, size_t size, size_t count, void* target) {
    auto* body = static_cast<std::string*>(target);
    if (body->size() + size * count > kMaxBody) return 0;  // ends the transfer
    body->append(data, size * count);
    return size * count;
}

}  // namespace

std::optional<std::string> httpGet(const std::string& url) {
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return std::nullopt;
    std::string body;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 5L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    if (curl_easy_perform(curl.get()) != CURLE_OK) return std::nullopt;
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    // libcurl reports success for a 404 too, and by default it does not follow redirects, so both
    // end here.
    if (status != 200) return std::nullopt;
    return body;
}

}  // namespace backend

/*
 * Sends one GET with libcurl and takes the answer from the redirect target curl reports. A failed
 * setup or transfer, another status, or a target that isLinkText rejects gives nullopt.
 */
#include "platform/link_resolve.h"

#include <curl/curl.h>

#include <memory>

#include "platform/link_handoff.h"

namespace engine {
namespace {

// Claims the whole chunk, since libcurl aborts the transfer on any other count; with no callback
// the body would go to stdout.
size_t discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

}  // namespace

std::optional<std::string> resolveShortLink(const std::string& shortLink) {
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return std::nullopt;
    curl_easy_setopt(curl.get(), CURLOPT_URL, shortLink.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 5L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, discard);
    if (curl_easy_perform(curl.get()) != CURLE_OK) return std::nullopt;
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    char* location = nullptr;
    curl_easy_getinfo(curl.get(), CURLINFO_REDIRECT_URL, &location);
    if (status != 302 || !location || !isLinkText(location)) return std::nullopt;
    // Copied because the text belongs to the curl handle, which is cleaned up on return.
    return std::string(location);
}

}  // namespace engine

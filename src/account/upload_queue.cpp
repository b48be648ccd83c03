#include "account/upload_queue.h"

#include <algorithm>

#include "account/backend_api.h"
#include "account/backend_call.h"
#include "account/server_manager.h"
#include "platform/client_config.h"
#include "platform/credentials.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/settings_store.h"

namespace account {
namespace {

bool isCollectablesUpload(std::string_view url) {
    return url.find("/update-collectables?") != std::string_view::npos;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

}  // namespace

UploadQueue::UploadQueue(engine::Engine& engine) : engine_(engine) {}

std::vector<std::string> UploadQueue::entries(std::string_view queued) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < queued.size()) {
        size_t end = queued.find('\n', start);
        if (end == std::string_view::npos) end = queued.size();
        if (end > start) lines.emplace_back(queued.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string UploadQueue::withUpload(std::string_view queued, std::string_view url) {
    std::vector<std::string> lines = entries(queued);
    if (isCollectablesUpload(url) && lines.size() > 1)
        lines.erase(std::remove_if(lines.begin() + 1, lines.end(),
                                   [](const std::string& l) { return isCollectablesUpload(l); }),
                    lines.end());
    // An address never holds a line break (it is percent-encoded); one that does is not
    // an address this queue can keep.
    if (!url.empty() && url.find('\n') == std::string_view::npos) lines.emplace_back(url);
    return joined(lines);
}

void UploadQueue::enqueue(const std::string& url) {
    auto& store = engine_.require<engine::SettingsStore>();
    store.setText(storeKey, withUpload(store.getText(storeKey), url));
}

size_t UploadQueue::waiting() const {
    return entries(engine_.require<engine::SettingsStore>().getText(storeKey)).size();
}

void UploadQueue::poll() {
    if (renewing_) {
        if (!renewing_->ready()) return;
        const engine::WebResponse answer = renewing_->value();
        renewing_.reset();
        // No answer: the call, and its renewal, later.
        if (answer.status == 0 || answer.status >= 500) {
            renewedForThisCall_ = false;
            nextTryAt_ = engine_.clock().realTime() + pause_;
            pause_ = std::min(pause_ * 2, longestPauseSeconds);
            return;
        }
        // Without a new session the call would be refused again: that refusal was final.
        if (!renewed(answer)) {
            engine::logWarn("the session has ended and could not be renewed: sign in again");
            renewedForThisCall_ = false;
            dropFirst();
            return;
        }
    }
    if (pending_) {
        if (!pending_->ready()) return;
        const engine::WebResponse answer = pending_->value();
        pending_.reset();
        answered(answer);
        if (renewing_) return;  // the call goes again once the session is renewed
    }
    if (engine_.clock().realTime() < nextTryAt_) return;
    auto& store = engine_.require<engine::SettingsStore>();
    std::vector<std::string> lines = entries(store.getText(storeKey));
    auto* config = engine_.service<engine::ClientConfig>();
    auto* web = engine_.service<engine::WebClient>();
    if (lines.empty() || !config || !web) return;
    sentUrl_ = lines.front();
    // The session of the moment: a queue from before a new sign-in sends with the new one.
    engine::WebHeaders headers;
    if (auto* credentials = engine_.service<engine::Credentials>()) {
        std::string token = credentials->get(engine::Credentials::sessionTokenKey);
        if (!token.empty()) headers.emplace_back(kSessionTokenHeader, token);
    }
    pending_ = sendBackendCall(web, config->apiKey, sentUrl_, std::move(headers));
}

void UploadQueue::answered(const engine::WebResponse& answer) {
    // No answer, or the backend could not store it: the same call again, later. Any
    // other answer is final (a refusal would be refused again: a guest's upload, or a
    // session that has ended); its line is in the log.
    if (answer.status == 0 || answer.status >= 500) {
        nextTryAt_ = engine_.clock().realTime() + pause_;
        pause_ = std::min(pause_ * 2, longestPauseSeconds);
        return;
    }
    pause_ = firstPauseSeconds;
    // A session that has ended: renewed once, and the same call goes again at once.
    if (answer.status == 401 && !renewedForThisCall_ && startRenewal()) {
        renewedForThisCall_ = true;
        return;
    }
    renewedForThisCall_ = false;
    dropFirst();
}

void UploadQueue::dropFirst() {
    auto& store = engine_.require<engine::SettingsStore>();
    std::vector<std::string> lines = entries(store.getText(storeKey));
    if (!lines.empty() && lines.front() == sentUrl_) lines.erase(lines.begin());
    store.setText(storeKey, joined(lines));
}

bool UploadQueue::startRenewal() {
    auto* credentials = engine_.service<engine::Credentials>();
    auto* config = engine_.service<engine::ClientConfig>();
    auto* web = engine_.service<engine::WebClient>();
    if (!credentials || !config || !web) return false;
    const std::string renewal = credentials->get(engine::Credentials::renewalTokenKey);
    if (renewal.empty()) return false;
    renewing_ = sendBackendCall(web, config->apiKey, playersBaseUrl(*config) + kRenewalEndpoint,
                                {{kRenewalTokenHeader, renewal}});
    return true;
}

bool UploadQueue::renewed(const engine::WebResponse& answer) {
    auto* credentials = engine_.service<engine::Credentials>();
    const std::string session = answer.ok ? answer.header(kSessionTokenHeader) : "";
    if (!credentials) return false;
    // A renewal token is good once, and a refused one is of no more use.
    const std::string next = answer.ok ? answer.header(kRenewalTokenHeader) : "";
    if (next.empty())
        credentials->erase(engine::Credentials::renewalTokenKey);
    else
        credentials->set(engine::Credentials::renewalTokenKey, next);
    if (session.empty()) return false;
    credentials->set(engine::Credentials::sessionTokenKey, session);
    return true;
}

}  // namespace account

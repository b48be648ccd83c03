#include "platform/deep_links.h"

namespace engine {

DeepLinkService::~DeepLinkService() = default;

void LocalDeepLinks::setLinkHandler(LinkHandler handler) {
    handler_ = std::move(handler);
}

void LocalDeepLinks::deliver(std::string address) {
    std::lock_guard lock(mutex_);
    pending_ = std::move(address);
}

bool LocalDeepLinks::waitsForHandler() {
    if (handler_) return false;
    std::lock_guard lock(mutex_);
    return pending_.has_value();
}

void LocalDeepLinks::poll() {
    if (!handler_) return;
    std::optional<std::string> link;
    {
        std::lock_guard lock(mutex_);
        link.swap(pending_);
    }
    // A copy: the handler may open another scene, whose screen replaces the handler.
    if (!link) return;
    LinkHandler handler = handler_;
    handler(*link);
}

}  // namespace engine

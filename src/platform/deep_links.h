// Received invitation links. The deep-link service of a phone delivers the links that
// opened the app; here a layer of our own stands in for it: whoever receives a link (the
// command line, a second start of the program, the kuzo: scheme) delivers its address,
// and the screen that handles links registers a handler.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace engine {

class DeepLinkService {
  public:
    using LinkHandler = std::function<void(const std::string& address)>;
    virtual ~DeepLinkService();
    // The dependency check: "available", or another status name.
    virtual std::string status() const = 0;
    // Called on the main thread (the engine's poll step) with each received link's
    // address. Replaces an earlier handler; an empty function removes it. A link that
    // arrived while no handler was set is kept (the latest one) and handed to the next
    // handler set.
    virtual void setLinkHandler(LinkHandler handler) = 0;
};

// The service on this machine: deliver() from any thread, poll() on the main thread.
class LocalDeepLinks final : public DeepLinkService {
  public:
    std::string status() const override { return "available"; }
    void setLinkHandler(LinkHandler handler) override;
    void deliver(std::string address);
    void poll();
    // A link has arrived and no screen handles links now.
    bool waitsForHandler();

  private:
    std::mutex mutex_;
    std::optional<std::string> pending_;
    LinkHandler handler_;
};

}  // namespace engine

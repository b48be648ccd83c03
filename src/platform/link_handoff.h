// One running game per player: a start that is given a link while the player's game
// already runs hands the link over a local socket and exits; the running game listens on
// that socket and delivers what it receives as a received link. The socket lives in the
// user's runtime directory ($XDG_RUNTIME_DIR, or a private directory under /tmp), named
// after the data directory, so two players (two data directories) never meet there.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace engine {

// A link as a desktop hands it over: printable ASCII without spaces, at most maxLinkBytes.
// Anything else is refused where it enters (command line, socket).
bool isLinkText(std::string_view text);

// The socket of the game kept in `dataDir`; empty when no runtime directory can be made.
std::filesystem::path linkSocketPath(const std::filesystem::path& dataDir);

// Hands `link` to the game listening at `socket`; false when none listens there.
bool handOverLink(const std::filesystem::path& socket, const std::string& link);

class LinkListener {
  public:
    static constexpr size_t maxLinkBytes = 4096;

    // Listens at `socket` (a stale socket file of a game that died is replaced); each link
    // received goes to `deliver`, called on the listener's own thread.
    LinkListener(std::filesystem::path socket, std::function<void(std::string)> deliver);
    ~LinkListener();  // stops listening and removes the socket file
    LinkListener(const LinkListener&) = delete;
    LinkListener& operator=(const LinkListener&) = delete;

    // False when another game already listens there, or the socket could not be made.
    bool listening() const { return fd_ >= 0; }

  private:
    void run();
    void receiveFrom(int client);

    std::filesystem::path socket_;
    std::function<void(std::string)> deliver_;
    int fd_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace engine

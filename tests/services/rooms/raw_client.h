// A bare WebSocket client for the server tests: sends any text, reads frames with a
// deadline. It knows nothing of the protocol, so a test can send what no real client would.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace roomtest {

class RawClient {
  public:
    explicit RawClient(unsigned short port);
    ~RawClient();

    void send(const std::string& text);
    void sendBinary(const std::string& bytes);
    void ping();  // a WebSocket ping control frame
    // The next frame, or nullopt when none arrives in time or the connection is closed.
    std::optional<std::string> read(std::chrono::milliseconds limit = std::chrono::seconds(3));
    // Reads until a frame contains `needle`; nullopt on time-out or close.
    std::optional<std::string> readUntil(const std::string& needle,
                                         std::chrono::milliseconds limit = std::chrono::seconds(3));
    // True once the server has closed the connection (reads until then, dropping frames).
    bool closedByServer(std::chrono::milliseconds limit = std::chrono::seconds(3));

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// One HTTP GET on the server's port; returns the status code and body ("200 {...}").
std::string httpGet(unsigned short port, const std::string& target);

// The same over TLS, trusting the given certificate file.
std::string httpsGet(unsigned short port, const std::string& target, const std::string& caFile);

// Opens wss://, sends one frame, then neither reads nor writes (so never answers the
// server's close) until `done` holds or the limit passes; returns whether `done` held.
bool tlsStaySilentUntil(unsigned short port, const std::string& caFile, const std::string& frame,
                        const std::function<bool()>& done, std::chrono::milliseconds limit);

// Opens wss://, sends each frame, returns the frames read back (one per frame sent).
std::vector<std::string> tlsExchange(unsigned short port, const std::string& caFile,
                                     const std::vector<std::string>& frames);

// A text or number field of a server frame, read by its key; empty or -1 when absent.
inline std::string textField(const std::string& frame, const std::string& key) {
    auto at = frame.find("\"" + key + "\":\"");
    if (at == std::string::npos) return {};
    at += key.size() + 4;
    return frame.substr(at, frame.find('"', at) - at);
}

inline long long numberField(const std::string& frame, const std::string& key) {
    auto at = frame.find("\"" + key + "\":");
    return at == std::string::npos ? -1 : std::stoll(frame.substr(at + key.size() + 3));
}

}  // namespace roomtest

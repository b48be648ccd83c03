// Whole requests as bytes on a loopback connection to a real HttpServer: its parser, its
// limits and refusals, then the routes. The server must survive every input and let each
// connection go once the client has sent all it will (a hang shows as a libFuzzer timeout).
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include "backend_once.h"
#include "services/backend/http_server.h"

namespace {

backend::HttpServer& serverOnce() {
    static backend::HttpServer* server = [] {
        auto* s = new backend::HttpServer(backend::HttpServerOptions{"127.0.0.1", 0, 2, {}, {}, {}},
                                          [](const backend::ApiRequest& request) {
                                              return fuzzing::backendOnce().api.handle(request);
                                          });
        s->start();
        return s;
    }();
    return *server;
}

void sendAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) return;  // the server may close early, having refused the request
        data += sent;
        size -= static_cast<size_t>(sent);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const unsigned short port = serverOnce().port();
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        sendAll(fd, data, size);
        ::shutdown(fd, SHUT_WR);
        char answer[4096];
        while (::recv(fd, answer, sizeof answer, 0) > 0) {
        }
    }
    ::close(fd);
    return 0;
}

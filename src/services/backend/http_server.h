// The HTTP(S) front of kuzo-backend. The only place that sees Boost.Beast; everything
// behind it is a function from ApiRequest to ApiResponse.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "services/backend/api.h"
#include "services/backend/request_limits.h"

namespace backend {

struct HttpServerOptions {
    std::string host = "127.0.0.1";
    unsigned short port = 0;  // 0: a free port, see port()
    unsigned threads = 4;
    std::string tlsCertFile;  // both set: every connection is TLS
    std::string tlsKeyFile;
    RequestLimits limits;
    // A connection waits this long for the whole header of its next request; a request
    // begun and not finished by then is answered 408.
    std::chrono::milliseconds idleTimeout{30000};
    // Connections waiting for a request (kept alive, or still sending one) beyond this many
    // are closed, the one that has waited longest first: idle clients cannot hold every
    // descriptor. Connections being answered never count.
    std::size_t maxIdleConnections = 4096;
};

using RequestHandler = std::function<ApiResponse(const ApiRequest&)>;

class HttpServer {
  public:
    // Binds and listens at once (throws std::runtime_error when it cannot); serving
    // starts with start(). The handler is called from several threads at once.
    //
    // Every request is answered: one the limits or HTTP refuse gets 414, 431, 413, 400 or
    // 408 with a JSON error body (request_limits.h), then the connection closes. When the
    // process runs out of descriptors, accepting pauses (growing, at most a second) and is
    // logged at most once a second, while the open connections go on being served.
    HttpServer(HttpServerOptions options, RequestHandler handler);
    ~HttpServer();  // stops
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    void start();
    // Graceful: stops accepting, lets requests in progress be answered, closes idle
    // keep-alive connections, then joins the worker threads. Idempotent.
    void stop();
    // Starts serving, when start() has not, then blocks until SIGINT or SIGTERM and stops.
    void runUntilSignalled();

    const std::string& host() const;
    unsigned short port() const;
    bool usesTls() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace backend

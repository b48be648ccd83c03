// A dictionary that fails: a second HTTP front on a free 127.0.0.1 port for the same real
// kuzo-backend, which answers a share of the find-word requests with 503 (seeded) and hands
// everything else to the backend's own API.
#pragma once

#include <mutex>
#include <random>
#include <string>

#include "services/backend/api.h"
#include "services/backend/http_server.h"

namespace card::kuzo::quelmar::testing {

class FlakyDictionary {
  public:
    FlakyDictionary(const backend::Api& api, double failureShare, unsigned seed)
        : api_(api),
          share_(failureShare),
          random_(seed),
          server_({"127.0.0.1", 0, 2, {}, {}},
                  [this](const backend::ApiRequest& request) { return answer(request); }) {
        server_.start();
    }

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }
    int failed() const {
        std::lock_guard lock(mutex_);
        return failed_;
    }

  private:
    backend::ApiResponse answer(const backend::ApiRequest& request) {
        if (request.target.find(backend::kFindWordPath) != std::string::npos && fails())
            return {503, R"({"statusCode":503,"message":"dictionary unavailable"})"};
        return api_.handle(request);
    }
    bool fails() {
        std::lock_guard lock(mutex_);
        if (share_ <= 0 || std::uniform_real_distribution<double>(0, 1)(random_) >= share_)
            return false;
        ++failed_;
        return true;
    }

    const backend::Api& api_;
    double share_;
    mutable std::mutex mutex_;
    std::mt19937 random_;
    int failed_ = 0;
    backend::HttpServer server_;  // last: it stops before the rest goes
};

}  // namespace card::kuzo::quelmar::testing

// A small OpenID provider for tests, on 127.0.0.1 and a free port: discovery document,
// key set, authorize (answers at once with a redirect, as a browser session that is
// already signed in would) and token endpoint (authorization code with PKCE S256). Its
// `mode` makes it misbehave the way a test needs.
#pragma once

#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "services/backend/http_server.h"
#include "services/backend/query.h"
#include "tests/support/test_identity.h"

namespace kuzo::testing {

enum class ProviderMode {
    normal,
    cancel,        // the user declines: the redirect carries error=access_denied
    wrongNonce,    // the ID token carries another nonce
    expired,       // the ID token expired an hour ago
    badSignature,  // the ID token's signature is broken
};

class TestProvider {
  public:
    static constexpr const char* kClientId = "kuzo-desktop-test";

    explicit TestProvider(const TestIdentity& identity, std::string subject = "u1")
        : identity_(identity), subject_(std::move(subject)) {
        server_ = std::make_unique<backend::HttpServer>(
            backend::HttpServerOptions{"127.0.0.1", 0, 1, {}, {}},
            [this](const backend::ApiRequest& request) { return handle(request); });
        issuer_ = "http://127.0.0.1:" + std::to_string(server_->port());
        server_->start();
    }

    const std::string& issuer() const { return issuer_; }
    void setMode(ProviderMode mode) { mode_ = mode; }
    void setSubject(std::string subject) {
        std::lock_guard lock(mutex_);
        subject_ = std::move(subject);
    }
    int tokensIssued() const { return tokensIssued_; }
    // Stops answering: the provider is down.
    void stop() { server_->stop(); }

  private:
    static backend::ApiResponse json(int status, const nlohmann::json& body) {
        backend::ApiResponse response;
        response.status = status;
        response.body = body.dump();
        return response;
    }

    static std::string challengeOf(const std::string& verifier) {
        unsigned char digest[32];
        unsigned int size = 0;
        EVP_Digest(verifier.data(), verifier.size(), digest, &size, EVP_sha256(), nullptr);
        return idtoken::base64UrlEncode({reinterpret_cast<const char*>(digest), size});
    }

    static bool isLoopbackRedirect(const std::string& uri) {
        return uri.rfind("http://127.0.0.1:", 0) == 0;
    }

    backend::ApiResponse handle(const backend::ApiRequest& request) {
        auto target = backend::parseTarget(request.target);
        if (!target) return json(400, {{"error", "invalid_request"}});
        if (target->path == idtoken::kDiscoveryPath)
            return json(200, nlohmann::json::parse(TestIdentity::discovery(issuer_, issuer_)));
        if (target->path == "/jwks") return json(200, nlohmann::json::parse(identity_.keySet()));
        if (target->path == "/authorize") return authorize(*target);
        if (target->path == "/token") return token(request.body);
        return json(404, {{"error", "not_found"}});
    }

    backend::ApiResponse authorize(const backend::Target& target) {
        std::string redirect = target.value("redirect_uri").value_or("");
        std::string state = target.value("state").value_or("");
        if (target.value("client_id") != kClientId || !isLoopbackRedirect(redirect) ||
            target.value("response_type") != "code" ||
            target.value("code_challenge_method") != "S256")
            return json(400, {{"error", "invalid_request"}});
        backend::ApiResponse response;
        response.status = 302;
        std::string separator = redirect.find('?') == std::string::npos ? "?" : "&";
        if (mode_ == ProviderMode::cancel) {
            response.headers = {{"location", redirect + separator +
                                                 "error=access_denied&state=" + state}};
            return response;
        }
        std::lock_guard lock(mutex_);
        std::string code = "code" + std::to_string(++codes_);
        pending_[code] = {target.value("code_challenge").value_or(""), redirect,
                          target.value("nonce").value_or(""), subject_};
        response.headers = {{"location", redirect + separator + "code=" + code + "&state=" + state}};
        return response;
    }

    backend::ApiResponse token(const std::string& body) {
        auto form = backend::parseTarget("/?" + body);
        if (!form || form->value("grant_type") != "authorization_code")
            return json(400, {{"error", "invalid_request"}});
        Pending grant;
        {
            std::lock_guard lock(mutex_);
            auto found = pending_.find(form->value("code").value_or(""));
            if (found == pending_.end()) return json(400, {{"error", "invalid_grant"}});
            grant = found->second;
            pending_.erase(found);  // a code is good once
        }
        if (form->value("redirect_uri") != grant.redirect ||
            form->value("client_id") != kClientId ||
            challengeOf(form->value("code_verifier").value_or("")) != grant.challenge)
            return json(400, {{"error", "invalid_grant"}});
        long long now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
        auto claims = TestIdentity::claims(issuer_, kClientId, grant.subject, now, grant.nonce);
        if (mode_ == ProviderMode::wrongNonce) claims["nonce"] = "another-nonce";
        if (mode_ == ProviderMode::expired) claims["exp"] = now - 3600;
        std::string idToken = identity_.sign(claims);
        if (mode_ == ProviderMode::badSignature) idToken = tampered(idToken);
        ++tokensIssued_;
        return json(200, {{"access_token", "at-" + grant.subject},
                          {"token_type", "Bearer"},
                          {"expires_in", 600},
                          {"id_token", idToken}});
    }

    struct Pending {
        std::string challenge, redirect, nonce, subject;
    };
    const TestIdentity& identity_;
    std::unique_ptr<backend::HttpServer> server_;
    std::string issuer_;
    std::atomic<ProviderMode> mode_{ProviderMode::normal};
    std::atomic<int> tokensIssued_{0};
    std::mutex mutex_;
    std::map<std::string, Pending> pending_;
    std::string subject_;
    int codes_ = 0;
};

}  // namespace kuzo::testing

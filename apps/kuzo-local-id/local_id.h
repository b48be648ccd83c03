// kuzo-local-id: an OpenID provider of our own for local play and for tests, on 127.0.0.1
// and a free port: discovery document, key set, authorize, token endpoint (authorization
// code with PKCE S256, one-time codes, loopback redirects only; readable by web pages). Its own RSA
// key signs the ID tokens. Given a subject it signs that user in at once, as a browser already
// signed in would; without one, its authorize page asks the player for a name. Its `mode` makes it
// misbehave on purpose (tests, or a developer trying the game's failure paths).
#pragma once

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "common/id_token.h"
#include "services/backend/http_server.h"
#include "services/backend/query.h"

namespace localid {

class SigningKey {
  public:
    // Each identity has its own key; making one takes a few tens of milliseconds.
    explicit SigningKey(std::string kid = "k1") : kid_(std::move(kid)) {
        key_.reset(EVP_RSA_gen(2048));
        if (!key_) throw std::runtime_error("RSA key generation failed");
    }

    const std::string& kid() const { return kid_; }

    nlohmann::json jwk() const {
        return {{"kty", "RSA"}, {"use", "sig"},       {"alg", "RS256"},
                {"kid", kid_},  {"n", bigParam("n")}, {"e", bigParam("e")}};
    }
    std::string keySet() const { return nlohmann::json{{"keys", {jwk()}}}.dump(); }

    static std::string discovery(const std::string& issuer, const std::string& base) {
        return nlohmann::json{{"issuer", issuer},
                              {"authorization_endpoint", base + "/authorize"},
                              {"token_endpoint", base + "/token"},
                              {"jwks_uri", base + "/jwks"}}
            .dump();
    }

    // An ID token carrying these claims, signed RS256 with this identity's key.
    std::string sign(const nlohmann::json& claims) const {
        nlohmann::json header{{"alg", "RS256"}, {"typ", "JWT"}, {"kid", kid_}};
        std::string signedPart =
            idtoken::base64UrlEncode(header.dump()) + "." + idtoken::base64UrlEncode(claims.dump());
        std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(),
                                                                   EVP_MD_CTX_free);
        size_t size = 0;
        if (EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key_.get()) != 1 ||
            EVP_DigestSign(context.get(), nullptr, &size,
                           reinterpret_cast<const unsigned char*>(signedPart.data()),
                           signedPart.size()) != 1)
            throw std::runtime_error("signing failed");
        std::string signature(size, '\0');
        if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                           reinterpret_cast<const unsigned char*>(signedPart.data()),
                           signedPart.size()) != 1)
            throw std::runtime_error("signing failed");
        signature.resize(size);
        return signedPart + "." + idtoken::base64UrlEncode(signature);
    }

    // Claims of a valid token for this moment.
    static nlohmann::json claims(const std::string& issuer, const std::string& audience,
                                 const std::string& subject, long long now,
                                 const std::string& nonce = {}) {
        nlohmann::json c{{"iss", issuer},
                         {"aud", audience},
                         {"sub", subject},
                         {"iat", now},
                         {"exp", now + 600},
                         {"name", "Name " + subject},
                         {"picture", "http://127.0.0.1/p/" + subject + ".png"}};
        if (!nonce.empty()) c["nonce"] = nonce;
        return c;
    }

  private:
    std::string bigParam(const char* name) const {
        BIGNUM* value = nullptr;
        if (EVP_PKEY_get_bn_param(key_.get(), name, &value) != 1)
            throw std::runtime_error("no RSA parameter");
        std::string bytes(static_cast<size_t>(BN_num_bytes(value)), '\0');
        BN_bn2bin(value, reinterpret_cast<unsigned char*>(bytes.data()));
        BN_free(value);
        return idtoken::base64UrlEncode(bytes);
    }

    struct Free {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    std::string kid_;
    std::unique_ptr<EVP_PKEY, Free> key_;
};

// A signed token with one byte of its signature changed.
inline std::string tampered(std::string token) {
    char& c = token[token.size() - 5];
    c = c == 'A' ? 'B' : 'A';
    return token;
}

enum class Mode {
    normal,
    cancel,        // the user declines: the redirect carries error=access_denied
    wrongNonce,    // the ID token carries another nonce
    expired,       // the ID token expired an hour ago
    badSignature,  // the ID token's signature is broken
};

class Provider {
  public:
    static constexpr const char* kClientId = "kuzo-local";  // the one client it serves

    // An empty subject: the authorize page asks for a name, and the name is the account.
    explicit Provider(const SigningKey& identity, std::string subject = "u1",
                      unsigned short port = 0)
        : identity_(identity), subject_(std::move(subject)) {
        server_ = std::make_unique<backend::HttpServer>(
            backend::HttpServerOptions{"127.0.0.1", port, 1, {}, {}},
            [this](const backend::ApiRequest& request) { return handle(request); });
        issuer_ = "http://127.0.0.1:" + std::to_string(server_->port());
        server_->start();
    }

    const std::string& issuer() const { return issuer_; }
    void setMode(Mode mode) { mode_ = mode; }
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
            return readableByPages(
                json(200, nlohmann::json::parse(SigningKey::discovery(issuer_, issuer_))));
        if (target->path == "/jwks")
            return readableByPages(json(200, nlohmann::json::parse(identity_.keySet())));
        if (target->path == "/authorize") return authorize(*target);
        if (target->path == "/token") return readableByPages(token(request.body));
        return json(404, {{"error", "not_found"}});
    }

    // A game in a web page signs in from its own origin, so the documents and the token
    // endpoint answer pages of any origin. No cookie is involved, and a code is bound to the
    // verifier of the page that asked for it.
    static backend::ApiResponse readableByPages(backend::ApiResponse response) {
        response.headers.emplace_back("Access-Control-Allow-Origin", "*");
        return response;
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
        std::string subject, name;
        {
            std::lock_guard lock(mutex_);
            subject = subject_;
        }
        if (subject.empty()) {
            if (target.value("cancel")) {
                response.headers = {
                    {"location", redirect + separator + "error=access_denied&state=" + state}};
                return response;
            }
            name = target.value("name").value_or("");
            subject = subjectOf(name);
            if (subject.empty()) return signInPage(target);
        }
        if (mode_ == Mode::cancel) {
            response.headers = {
                {"location", redirect + separator + "error=access_denied&state=" + state}};
            return response;
        }
        std::lock_guard lock(mutex_);
        std::string code = "code" + std::to_string(++codes_);
        pending_[code] = {target.value("code_challenge").value_or(""), redirect,
                          target.value("nonce").value_or(""), subject, name};
        response.headers = {
            {"location", redirect + separator + "code=" + code + "&state=" + state}};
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
        auto claims = SigningKey::claims(issuer_, kClientId, grant.subject, now, grant.nonce);
        if (!grant.name.empty()) {
            claims["name"] = grant.name;
            claims.erase("picture");
        }
        if (mode_ == Mode::wrongNonce) claims["nonce"] = "another-nonce";
        if (mode_ == Mode::expired) claims["exp"] = now - 3600;
        std::string idToken = identity_.sign(claims);
        if (mode_ == Mode::badSignature) idToken = tampered(idToken);
        ++tokensIssued_;
        return json(200, {{"access_token", "at-" + grant.subject},
                          {"token_type", "Bearer"},
                          {"expires_in", 600},
                          {"id_token", idToken}});
    }

    // The account of a typed name: its letters and digits in lower case (at most 32).
    static std::string subjectOf(const std::string& name) {
        std::string subject;
        for (unsigned char c : name) {
            if (std::isalnum(c) && subject.size() < 32)
                subject += static_cast<char>(std::tolower(c));
        }
        return subject;
    }

    static std::string htmlEscaped(const std::string& text) {
        std::string out;
        for (char c : text) {
            if (c == '&')
                out += "&amp;";
            else if (c == '<')
                out += "&lt;";
            else if (c == '>')
                out += "&gt;";
            else if (c == '"')
                out += "&quot;";
            else
                out += c;
        }
        return out;
    }

    // The page that asks for a name: the authorize request again, with the name added.
    static backend::ApiResponse signInPage(const backend::Target& target) {
        std::string hidden;
        for (const auto& [key, value] : target.query)
            if (key != "name" && key != "cancel")
                hidden += "<input type=\"hidden\" name=\"" + htmlEscaped(key) + "\" value=\"" +
                          htmlEscaped(value) + "\">";
        backend::ApiResponse page;
        page.contentType = "text/html; charset=utf-8";
        page.body =
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Kuzo local sign-in</title>"
            "</head><body style=\"font-family:sans-serif;text-align:center;margin-top:3em\">"
            "<h1>Kuzo local sign-in</h1><form method=\"get\" action=\"/authorize\">" +
            hidden +
            "<p><label>Your name <input name=\"name\" autofocus required></label></p>"
            "<p><button type=\"submit\">Sign in</button> "
            "<button type=\"submit\" name=\"cancel\" value=\"1\" formnovalidate>Cancel</button>"
            "</p></form></body></html>";
        return page;
    }

    struct Pending {
        std::string challenge, redirect, nonce, subject, name;
    };
    const SigningKey& identity_;
    std::unique_ptr<backend::HttpServer> server_;
    std::string issuer_;
    std::atomic<Mode> mode_{Mode::normal};
    std::atomic<int> tokensIssued_{0};
    std::mutex mutex_;
    std::map<std::string, Pending> pending_;
    std::string subject_;
    int codes_ = 0;
};

}  // namespace localid

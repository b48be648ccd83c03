// An identity provider's signing side for tests: its own RSA key, its key set (JWKS), its
// discovery document, and ID tokens signed with it (or tampered with).
#pragma once

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "common/id_token.h"

namespace kuzo::testing {

class TestIdentity {
  public:
    // Each identity has its own key; making one takes a few tens of milliseconds.
    explicit TestIdentity(std::string kid = "k1") : kid_(std::move(kid)) {
        key_.reset(EVP_RSA_gen(2048));
        if (!key_) throw std::runtime_error("RSA key generation failed");
    }

    const std::string& kid() const { return kid_; }

    nlohmann::json jwk() const {
        return {{"kty", "RSA"},         {"use", "sig"},       {"alg", "RS256"},
                {"kid", kid_},          {"n", bigParam("n")}, {"e", bigParam("e")}};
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
        std::string signedPart = idtoken::base64UrlEncode(header.dump()) + "." +
                                 idtoken::base64UrlEncode(claims.dump());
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
        nlohmann::json c{{"iss", issuer},    {"aud", audience}, {"sub", subject},
                         {"iat", now},       {"exp", now + 600}, {"name", "Name " + subject},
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

}  // namespace kuzo::testing

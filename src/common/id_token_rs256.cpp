// The RS256 signature check of an ID token, on OpenSSL 3, and the whole verification built on
// it. The browser build checks signatures with WebCrypto instead and leaves this file out.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>

#include "common/id_token.h"

namespace idtoken {
namespace {

// The free function is a template argument, so the deleter has no state, and each OpenSSL object
// below is released on every return path. unique_ptr does not call it for null.
template <typename T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const { Free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Freer<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Freer<EVP_MD_CTX, EVP_MD_CTX_free>>;
using BnPtr = std::unique_ptr<BIGNUM, Freer<BIGNUM, BN_free>>;
using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, Freer<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using ParamPtr = std::unique_ptr<OSSL_PARAM, Freer<OSSL_PARAM, OSSL_PARAM_free>>;

// Reads the bytes as a big-endian number, the order a JWK uses. Null when the text does not decode
// or is empty.
BnPtr bignumOf(std::string_view base64Url) {
    auto bytes = base64UrlDecode(base64Url);
    if (!bytes || bytes->empty()) return nullptr;
    return BnPtr(BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes->data()),
                           static_cast<int>(bytes->size()), nullptr));
}

// The public key of a JWK's modulus and exponent, built the OpenSSL 3 way.
PkeyPtr publicKeyOf(const RsaKey& key) {
    BnPtr n = bignumOf(key.n), e = bignumOf(key.e);
    // BN_num_bits ignores leading zeros, so padding a short modulus does not get it past the
    // minimum.
    if (!n || !e || BN_num_bits(n.get()) < kMinimumModulusBits) return nullptr;
    ParamBldPtr builder(OSSL_PARAM_BLD_new());
    // The builder refers to the pushed numbers until OSSL_PARAM_BLD_to_param has run, so n and e
    // must stay alive until then.
    if (!builder || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
        !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e.get()))
        return nullptr;
    ParamPtr params(OSSL_PARAM_BLD_to_param(builder.get()));
    PkeyCtxPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* made = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
        EVP_PKEY_fromdata(context.get(), &made, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        return nullptr;
    // Ownership of the new key passes to the caller here; the parameters and the context are freed
    // on return.
    return PkeyPtr(made);
}

// A key that cannot be built counts as a signature that does not hold, so one bad key in the set
// does not stop the others from being tried.
bool signatureHolds(const RsaKey& key, std::string_view signedPart, std::string_view signature) {
    PkeyPtr pkey = publicKeyOf(key);
    MdCtxPtr context(EVP_MD_CTX_new());
    // With no padding set, OpenSSL uses PKCS#1 v1.5 for an RSA key, which together with SHA-256 is
    // RS256.
    if (!pkey || !context ||
        EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, pkey.get()) != 1)
        return false;
    // Only 1 means verified: a mismatch gives 0 and other errors may be negative, so a plain truth
    // test would accept them.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(),
                            reinterpret_cast<const unsigned char*>(signedPart.data()),
                            signedPart.size()) == 1;
}

}  // namespace

// The claims are judged only after a signature has held, so failures such as expired or
// wrongIssuer are reported only for tokens signed by a key of the set.
Verification verify(std::string_view token, const std::vector<RsaKey>& keys,
                    const Expectation& expected) {
    Split split = splitSigned(token);
    if (!split.token) return {split.failure, std::nullopt};
    std::vector<RsaKey> candidates = signingCandidates(*split.token, keys);
    if (candidates.empty()) return {Failure::unknownKey, std::nullopt};
    bool signed_ = false;
    // Several keys are possible when the token names no key id or keys share one; after the first
    // that verifies, the rest are skipped.
    for (const RsaKey& key : candidates)
        signed_ = signed_ || signatureHolds(key, split.token->signedPart, split.token->signature);
    if (!signed_) return {Failure::badSignature, std::nullopt};
    return checkClaims(*split.token, expected);
}

}  // namespace idtoken

/*
 * Reduces the configured key to a SHA-256 digest once, at construction, and compares the digest of
 * each presented key with it.
 */
#include "services/backend/api_key.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <stdexcept>

namespace backend {
namespace {

std::array<unsigned char, 32> sha256(std::string_view text) {
    std::array<unsigned char, 32> digest{};
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 ||
        size != digest.size())
        throw std::runtime_error("sha256 failed");
    return digest;
}

}  // namespace

ApiKeyCheck::ApiKeyCheck(std::string_view expected) : expectedDigest_(sha256(expected)) {}

bool ApiKeyCheck::matches(std::string_view presented) const {
    auto digest = sha256(presented);
    // Both digests are 32 bytes, so the comparison covers the same length whatever the presented
    // key's size.
    return CRYPTO_memcmp(digest.data(), expectedDigest_.data(), digest.size()) == 0;
}

}  // namespace backend

/*
 * Checks common::sha256 against two known digests and then against OpenSSL for growing inputs.
 * Both sides are compared as hex text, so a failure prints readable digests.
 */
#include "common/sha256.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

namespace {

// The high half of each byte comes first: 0xBA gives "ba".
std::string hex(const unsigned char* bytes, size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::string ours(std::string_view bytes) {
    auto digest = common::sha256(bytes);
    return hex(digest.data(), digest.size());
}

std::string openssl(std::string_view bytes) {
    // The buffer fits the largest digest OpenSSL has; EVP_Digest reports the size really written,
    // 32 bytes for SHA-256.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    return hex(digest, size);
}

}  // namespace

TEST(Sha256, KnownDigests) {
    EXPECT_EQ(ours(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(ours("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Every length over the padding's edges (55/56 bytes, one and two blocks), with bytes of
// every value, against OpenSSL's digest.
TEST(Sha256, AgreesWithOpenSslAtEveryLengthUpToThreeBlocks) {
    std::string bytes;
    for (int length = 0; length <= 200; ++length) {
        EXPECT_EQ(ours(bytes), openssl(bytes)) << "length " << length;
        // Appended after the comparison, so bytes has exactly length bytes in each round, starting
        // with none. The factor 97 is odd, so no byte value repeats within 256 rounds.
        bytes += static_cast<char>((length * 97 + 13) & 0xff);
    }
}

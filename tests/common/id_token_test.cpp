// The ID token check on hand-made tokens: what passes, and each way a token is refused.
#include "common/id_token.h"

#include <gtest/gtest.h>

#include "tests/support/test_identity.h"

namespace idtoken {
namespace {

using kuzo::testing::TestIdentity;

// Every call returns the same identity, made on first use, so a token signed through one call
// verifies against the key set taken from another.
const TestIdentity& key() {
    static const TestIdentity identity("k1");
    return identity;
}

constexpr long long kNow = 1'800'000'000;
// In order: issuer, audience, nonce, current time and leeway in seconds. The clock is a constant,
// so the expiry cases do not depend on when the test runs.
const Expectation kExpected{"https://id.test", "app", std::string("n1"), kNow, 60};

// These claims meet kExpected in every point, so a test that changes one of them knows which check
// refused the token.
nlohmann::json goodClaims() {
    return TestIdentity::claims("https://id.test", "app", "u1", kNow, "n1");
}

// The result ends in a dot with an empty third part, so it still has three parts, and a caller can
// append signature text of its own.
std::string unsignedToken(const nlohmann::json& header, const nlohmann::json& claims) {
    return base64UrlEncode(header.dump()) + "." + base64UrlEncode(claims.dump()) + ".";
}

TEST(IdToken, AValidTokenGivesItsClaims) {
    auto keys = *parseKeySet(key().keySet());
    auto claims = goodClaims();
    claims["aud"] = {"other", "app"};  // an audience list naming us
    Verification result = verify(key().sign(claims), keys, kExpected);
    ASSERT_TRUE(result.ok()) << describe(result.failure);
    EXPECT_EQ(result.claims->subject, "u1");
    EXPECT_EQ(result.claims->name, "Name u1");
    // Neither of these calls is given a key set, so both answers come from the token's text alone.
    EXPECT_EQ(unverifiedIssuer(key().sign(claims)), "https://id.test");
    EXPECT_EQ(keyIdOf(key().sign(claims)), "k1");
}

TEST(IdToken, EachFaultIsRefusedWithItsReason) {
    auto keys = *parseKeySet(key().keySet());
    // Both helpers start from a fresh copy of the good claims, so each case carries exactly one
    // fault.
    auto with = [](const char* name, nlohmann::json value) {
        auto c = goodClaims();
        c[name] = std::move(value);
        return c;
    };
    auto without = [](const char* name) {
        auto c = goodClaims();
        c.erase(name);
        return c;
    };
    // Its key id "k2" is not in keys, so the refusal is unknownKey. A signature that fails under a
    // known key id gives badSignature instead, as the tampered case shows.
    TestIdentity otherKey("k2");
    struct Case {
        const char* what;
        std::string token;
        Failure failure;
    };
    // With a leeway of 60, an expiry at kNow - 61 is one second too old. The two unsigned tokens
    // name the known key "k1", one with an empty signature and one with some text in its place,
    // and both must be refused for their algorithm.
    const Case cases[] = {
        {"other issuer", key().sign(with("iss", "https://evil")), Failure::wrongIssuer},
        {"other audience", key().sign(with("aud", "someone")), Failure::wrongAudience},
        {"no audience", key().sign(without("aud")), Failure::wrongAudience},
        {"expired beyond the leeway", key().sign(with("exp", kNow - 61)), Failure::expired},
        {"other nonce", key().sign(with("nonce", "n2")), Failure::wrongNonce},
        {"no nonce", key().sign(without("nonce")), Failure::wrongNonce},
        {"no subject", key().sign(without("sub")), Failure::malformed},
        {"no expiry", key().sign(without("exp")), Failure::malformed},
        {"signed by another key", otherKey.sign(goodClaims()), Failure::unknownKey},
        {"tampered", kuzo::testing::tampered(key().sign(goodClaims())), Failure::badSignature},
        {"alg none", unsignedToken({{"alg", "none"}, {"kid", "k1"}}, goodClaims()),
         Failure::wrongAlgorithm},
        {"alg HS256", unsignedToken({{"alg", "HS256"}, {"kid", "k1"}}, goodClaims()) + "c2ln",
         Failure::wrongAlgorithm},
        {"two parts", "abc.def", Failure::malformed},
        {"four parts", "a.b.c.d", Failure::malformed},
        {"not base64", "a*b.c.d", Failure::malformed},
        {"empty", "", Failure::malformed},
        {"huge", std::string(20000, 'a') + ".b.c", Failure::malformed},
    };
    for (const Case& c : cases) {
        Verification result = verify(c.token, keys, kExpected);
        EXPECT_EQ(result.failure, c.failure) << c.what << ": " << describe(result.failure);
        // A refusal must leave the claims empty, so a caller that forgets the failure code has
        // nothing to use.
        EXPECT_FALSE(result.claims) << c.what;
    }
    // Within the leeway an expiry still passes (clocks differ a little).
    EXPECT_TRUE(verify(key().sign(with("exp", kNow - 30)), keys, kExpected).ok());
    // The backend expects no nonce: any passes.
    Expectation noNonce = kExpected;
    // An empty optional turns the nonce check off, which differs from expecting some particular
    // nonce: "x" would fail against kExpected with wrongNonce.
    noNonce.nonce.reset();
    EXPECT_TRUE(verify(key().sign(with("nonce", "x")), keys, noNonce).ok());
}

// The browser checks key sizes itself before its WebCrypto verifies: leading zero bytes do
// not count, and a modulus that does not decode has no size.
TEST(IdToken, ModulusSizeCountsFromTheTopBit) {
    auto keyOf = [](std::string bytes) { return RsaKey{"k", base64UrlEncode(bytes), "AQAB"}; };
    struct Case {
        std::string modulus;
        int bits;
    };
    // The first modulus has 256 bytes and its top bit set: 256 * 8 = 2048. A top byte of 0x7f has
    // seven significant bits: 255 * 8 + 7 = 2047. Three zero bytes in front change nothing, and 00
    // 00 01 leaves a single bit.
    const Case cases[] = {
        {"\x80" + std::string(255, '\0'), 2048},
        {"\x7f" + std::string(255, '\xff'), 2047},
        {std::string(3, '\0') + "\x80" + std::string(255, '\0'), 2048},
        {std::string("\0\0\x01", 3), 1},
        {"", 0},
        {std::string(4, '\0'), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(modulusBits(keyOf(c.modulus)), c.bits) << c.bits;
    // The star is outside the base64url alphabet, so the modulus does not decode.
    EXPECT_EQ(modulusBits({"k", "a*b", "AQAB"}), 0);
    EXPECT_EQ(modulusBits(parseKeySet(key().keySet())->front()), 2048);
}

TEST(IdToken, KeySetsKeepOnlyRsaSigningKeys) {
    auto jwk = key().jwk();
    // Only the first entry is kept. The others are an EC key, an RSA key meant for encryption, an
    // RSA key without modulus and exponent, and an entry that is no object. They are skipped and
    // do not make the whole set fail.
    nlohmann::json set{
        {"keys",
         {jwk,
          {{"kty", "EC"}, {"kid", "e"}, {"x", "a"}, {"y", "b"}},
          {{"kty", "RSA"}, {"use", "enc"}, {"kid", "x"}, {"n", "AQAB"}, {"e", "AQAB"}},
          {{"kty", "RSA"}, {"kid", "y"}},
          "junk"}}};
    auto keys = parseKeySet(set.dump());
    ASSERT_TRUE(keys);
    ASSERT_EQ(keys->size(), 1u);
    EXPECT_EQ((*keys)[0].kid, "k1");
    // Unlike a bad entry, a text without a usable "keys" list gives no set at all.
    for (const char* bad : {"", "[]", "{}", "{\"keys\":5}", "{"})
        EXPECT_FALSE(parseKeySet(bad)) << bad;
    // A key too short to trust signs nothing that passes.
    RsaKey weak{"k1", "AQAB", "AQAB"};
    // The weak key has the same id as the signing key, so it is found by the lookup and the
    // refusal is badSignature, not unknownKey.
    EXPECT_EQ(verify(key().sign(goodClaims()), {weak}, kExpected).failure, Failure::badSignature);
}

TEST(IdToken, Base64UrlRoundTripsAndRefusesOtherAlphabets) {
    // Lengths 0 to 3 cover each remainder modulo three, where the encoded form ends differently.
    // The last string gives its size because it contains a zero byte.
    for (std::string bytes : {std::string(), std::string("f"), std::string("fo"),
                              std::string("foo"), std::string("\xff\xfe\x00\x01", 4)})
        EXPECT_EQ(base64UrlDecode(base64UrlEncode(bytes)), bytes);
    // The bits of FB FF split into 62, 63 and 60 (the last filled up with two zero bits), which
    // are "-", "_" and "8". No "=" follows.
    EXPECT_EQ(base64UrlEncode("\xfb\xff"), "-_8");
    EXPECT_FALSE(base64UrlDecode("ab+/"));
    // One character carries six bits, too few for a byte.
    EXPECT_FALSE(base64UrlDecode("a"));
}

}  // namespace
}  // namespace idtoken

// What the sign-in reads from outside, on arbitrary bytes: an ID token (against a fixed
// key set it can never be signed by), key sets, discovery documents, token answers,
// loopback redirects, and in the browser the record kept in the tab and the address a page
// comes back to. None may crash; no made-up token may pass; base64url round-trips.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/id_token.h"
#include "platform/oidc_flow.h"
#include "platform/sign_in_return.h"

namespace {

// A 2048-bit RSA public key that signed nothing the fuzzer can know.
const idtoken::RsaKey kKey{
    "k1",
    "u1SU1LfVLPHCozMxH2Mo4lgOEePzNm0tRgeLezV6ffAt0gunVTLw7onLRnrq0_IzW7yWR7QkrmBL7jTKEn5u-qKhbwK"
    "fBstIs-bMY2Zkp18gnTxKLxoS2tFczGkPLPgizskuemMghRniWaoLcyehkd3qqGElvW_VDL5AaWTg0nLVkjRo9z-40R"
    "Qzuv4Aap8Dl_SZq2FL2IDHgeUb4HJbS1FJk8eQPnPKYGtyOjakNsoV9lSW-SqRTWLYHMdrn5plJ8H5jzCgHQWm-2so"
    "KyKzuLMLh9PYLppOLeuvpgPPg5DKbnrlCzNfSBtkvpILEkVFUAdvGE8LQaUaqvYTWRWZVRBw",
    "AQAB"};

const engine::oidc::KeptSignIn kKept{"google", "S1", "n", "v", "http://127.0.0.1/play", ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto verified = idtoken::verify(text, {kKey}, {"https://id", "app", std::string("n"), 0, 60});
    if (verified.ok() || (verified.claims && !verified.ok())) __builtin_trap();
    (void)idtoken::unverifiedIssuer(text);
    (void)idtoken::keyIdOf(text);
    (void)idtoken::parseKeySet(text);
    (void)idtoken::parseDiscovery(text);
    (void)engine::oidc::readIdToken(text);
    auto redirect = engine::oidc::readRedirect(text, "/callback", "S1");
    if (redirect.kind == engine::oidc::Redirect::Kind::code && redirect.code.empty())
        __builtin_trap();
    if (auto kept = engine::oidc::readKept(text); kept && kept->state.empty()) __builtin_trap();
    auto back = engine::oidc::readReturn(kKept.redirectUri, text, kKept);
    if (back.kind == engine::oidc::Return::Kind::code && back.code.empty()) __builtin_trap();
    (void)engine::oidc::outcomeOfDenial(text);
    (void)idtoken::modulusBits({"k", std::string(text), "AQAB"});
    auto decoded = idtoken::base64UrlDecode(idtoken::base64UrlEncode(text));
    if (!decoded || *decoded != text) __builtin_trap();
    return 0;
}

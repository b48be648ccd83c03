// The sign-in's steps as functions: PKCE, the authorization address, the reading of the
// loopback redirect and of the token answer, the user of a verified token.
#include "platform/oidc_flow.h"

#include <gtest/gtest.h>

namespace engine::oidc {
namespace {

TEST(OidcFlow, PkceChallengeIsTheVerifiersSha256) {
    // The example of RFC 7636, appendix B.
    EXPECT_EQ(pkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // The caller supplies the random bytes, so fixed ones give a repeatable pair here. Unpadded
    // base64url carries six bits per character: 256 bits need 42.67 characters, hence the 43
    // expected below.
    Pkce pkce = makePkce(std::string(32, '\x07'));
    EXPECT_EQ(pkce.verifier.size(), 43u);  // 32 bytes: within the 43 to 128 allowed
    EXPECT_EQ(pkce.challenge, pkceChallenge(pkce.verifier));
}

TEST(OidcFlow, AuthorizationAddressCarriesEveryParameterEncoded) {
    std::string url = authorizationUrl(
        {"https://id.example/auth", "app id", "http://127.0.0.1:5/callback", "s/1", "n+1", "chal"});
    // The endpoint itself goes in as it is; only the parameter values are encoded. The plus of the
    // nonce has to become %2B, because a bare plus in a query is commonly decoded as a space and
    // the nonce would come back changed.
    EXPECT_EQ(url,
              "https://id.example/auth?response_type=code&client_id=app%20id"
              "&redirect_uri=http%3A%2F%2F127.0.0.1%3A5%2Fcallback&scope=openid%20profile"
              "&state=s%2F1&nonce=n%2B1&code_challenge=chal&code_challenge_method=S256");
    // An endpoint that already has a query is continued with & instead of a second question mark.
    // Searching backwards from position 0 can match only at the start, so a result of 0 means
    // "starts with".
    EXPECT_EQ(authorizationUrl({"https://id.example/auth?tenant=x", "c", "r", "s", "n", "h"})
                  .rfind("https://id.example/auth?tenant=x&response_type=code", 0),
              0u);
}

TEST(OidcFlow, OnlyTheRedirectWithThisStateCounts) {
    struct Case {
        const char* target;
        Redirect::Kind kind;
        const char* code;
    };
    // Parameter order does not matter, and the code is percent-decoded: a%2Fb gives a/b. An error
    // counts as a denial only along with the right state; without it the redirect is foreign, as
    // is one with an empty code or a broken escape.
    const Case cases[] = {
        {"/callback?code=abc&state=S1", Redirect::Kind::code, "abc"},
        {"/callback?state=S1&code=a%2Fb", Redirect::Kind::code, "a/b"},
        {"/callback?error=access_denied&state=S1", Redirect::Kind::denied, ""},
        {"/callback?code=abc&state=S2", Redirect::Kind::foreign, ""},  // another request's
        {"/callback?code=abc", Redirect::Kind::foreign, ""},
        {"/callback?error=access_denied", Redirect::Kind::foreign, ""},  // forged cancel
        {"/callback?state=S1", Redirect::Kind::foreign, ""},
        {"/callback?code=&state=S1", Redirect::Kind::foreign, ""},
        {"/favicon.ico", Redirect::Kind::foreign, ""},
        {"/other?code=abc&state=S1", Redirect::Kind::foreign, ""},
        {"/callback?code=%zz&state=S1", Redirect::Kind::foreign, ""},
        {"", Redirect::Kind::foreign, ""},
    };
    for (const Case& c : cases) {
        Redirect redirect = readRedirect(c.target, "/callback", "S1");
        EXPECT_EQ(redirect.kind, c.kind) << c.target;
        EXPECT_EQ(redirect.code, c.code) << c.target;
    }
    // An empty expected state must match nothing. A plain comparison would find the two empty
    // strings equal and accept the code.
    EXPECT_EQ(readRedirect("/callback?code=abc&state=", "/callback", "").kind,
              Redirect::Kind::foreign);
}

TEST(OidcFlow, TokenExchangeAndItsAnswer) {
    // The ampersand in the code must be escaped, or it would end that parameter and start another.
    // The tilde is an unreserved character in URLs and stays as it is.
    EXPECT_EQ(
        tokenRequestBody("c&1", "http://127.0.0.1:9/callback", "app", "v~1"),
        "grant_type=authorization_code&code=c%261"
        "&redirect_uri=http%3A%2F%2F127.0.0.1%3A9%2Fcallback&client_id=app&code_verifier=v~1");
    EXPECT_EQ(readIdToken(R"({"access_token":"a","id_token":"x.y.z"})"), "x.y.z");
    // No text, a JSON array, a number for the token, an answer without the token and cut-off JSON
    // all give an empty result, not an exception.
    for (const char* answer : {"", "[]", "{\"id_token\":5}", "{\"access_token\":\"a\"}", "{"})
        EXPECT_FALSE(readIdToken(answer)) << answer;
}

TEST(OidcFlow, TheAccountIsTheSubjectUnderTheProvidersName) {
    idtoken::Claims claims;
    claims.subject = "1234";
    claims.name = "Ann \"Q\"";
    claims.picture = "https://pics.example/a.png";
    // The account id joins the provider's configured name and the subject with a colon. The same
    // subject 1234 under another name is therefore another account, as the last check shows, even
    // though issuer and client id are equal.
    SignedInUser user = userOf({"google", "https://id", "c"}, claims, "tok");
    EXPECT_EQ(user.accountId, "google:1234");
    EXPECT_EQ(user.displayName, "Ann \"Q\"");
    EXPECT_EQ(user.pictureUrl, "https://pics.example/a.png");
    EXPECT_EQ(user.idToken, "tok");
    EXPECT_EQ(userOf({"facebook", "https://id", "c"}, claims, "tok").accountId, "facebook:1234");
}

}  // namespace
}  // namespace engine::oidc

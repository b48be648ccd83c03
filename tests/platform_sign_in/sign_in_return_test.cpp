// The browser's way back from the provider: the record a sign-in keeps in the tab, and the
// reading of the address the provider sends the tab back to.
#include "platform/sign_in_return.h"

#include <gtest/gtest.h>

namespace engine::oidc {
namespace {

// Serves both as the redirect address in the kept record and as the page handed to readReturn. The
// two must agree for an answer to be accepted.
constexpr const char* kPage = "http://127.0.0.1:8480/play";

// The one valid record the tests start from; each call returns a fresh copy that a test may alter.
KeptSignIn kept() {
    return {"google", "st4te-_1", "n0nce", "v3rifier", kPage, "?room=room12&level=3"};
}

TEST(SignInReturn, TheKeptRecordRoundTripsAndAnythingElseIsNone) {
    // Every field is compared after the round trip, so a field left out of either the writing or
    // the reading shows up here.
    std::optional<KeptSignIn> back = readKept(keptText(kept()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->provider, "google");
    EXPECT_EQ(back->state, "st4te-_1");
    EXPECT_EQ(back->nonce, "n0nce");
    EXPECT_EQ(back->verifier, "v3rifier");
    EXPECT_EQ(back->redirectUri, kPage);
    EXPECT_EQ(back->pageQuery, "?room=room12&level=3");

    // Starts from a record that reads back, applies one change and writes it out again. A refusal
    // is then due to that change alone, since the text is still JSON in the written form.
    auto with = [](auto change) {
        KeptSignIn k = kept();
        change(k);
        return keptText(k);
    };
    struct Case {
        const char* what;
        std::string text;
    };
    // The first five texts are written by hand because keptText could not produce them: they break
    // the JSON or the set and types of its fields. The others are well-formed records with one
    // unacceptable value, such as a state containing & and =, or a verifier of 300 characters.
    const Case cases[] = {
        {"empty", ""},
        {"not JSON", "{provider"},
        {"an array", "[]"},
        {"a field missing", R"({"provider":"google","state":"s","nonce":"n","verifier":"v",
                               "redirectUri":"http://127.0.0.1/play"})"},
        {"a number for a text", R"({"provider":"google","state":1,"nonce":"n","verifier":"v",
                                   "redirectUri":"http://127.0.0.1/play","pageQuery":""})"},
        {"an empty state", with([](KeptSignIn& k) { k.state.clear(); })},
        {"a state that is not base64url", with([](KeptSignIn& k) { k.state = "a&b=c"; })},
        {"a provider that is no name", with([](KeptSignIn& k) { k.provider = "Go ogle"; })},
        {"a redirect that is no web address",
         with([](KeptSignIn& k) { k.redirectUri = "javascript:alert(1)"; })},
        {"a query with a fragment", with([](KeptSignIn& k) { k.pageQuery = "?a=1#x"; })},
        {"a query without its ?", with([](KeptSignIn& k) { k.pageQuery = "room=room1"; })},
        {"a query with a quote", with([](KeptSignIn& k) { k.pageQuery = "?a=\"1"; })},
        {"a huge verifier", with([](KeptSignIn& k) { k.verifier = std::string(300, 'v'); })},
    };
    for (const Case& c : cases) EXPECT_FALSE(readKept(c.text)) << c.what;
    // A page opened without a query keeps none.
    EXPECT_TRUE(readKept(with([](KeptSignIn& k) { k.pageQuery.clear(); })));
}

TEST(SignInReturn, OnlyAnAnswerToThisTabsSignInIsTaken) {
    using Kind = Return::Kind;
    // Differs from kPage only in the port, 9999 instead of 8480, which is enough to make it
    // another page.
    KeptSignIn otherPage = kept();
    otherPage.redirectUri = "http://127.0.0.1:9999/play";
    struct Case {
        const char* what;
        std::string query;
        std::optional<KeptSignIn> kept;
        Kind kind;
        std::string code;
    };
    // Two outcomes without a code are kept apart here. A query with only a state or only a code is
    // no answer at all and gives none, so an ordinary page address raises no error. Once a state
    // comes with a code or an error, the query is an answer, and any mismatch, empty value or
    // broken escape gives refused.
    const Case cases[] = {
        {"a page without a query", "", kept(), Kind::none, ""},
        {"an invitation", "?room=room12&level=3", kept(), Kind::none, ""},
        {"a state alone", "?state=st4te-_1", kept(), Kind::none, ""},
        {"a code alone", "?code=c1", kept(), Kind::none, ""},
        {"the code", "?code=c1&state=st4te-_1", kept(), Kind::code, "c1"},
        {"the code, state first, more after", "?state=st4te-_1&code=c%2B1&iss=x", kept(),
         Kind::code, "c+1"},
        {"the query without its ?", "code=c1&state=st4te-_1", kept(), Kind::code, "c1"},
        {"a denial", "?error=access_denied&state=st4te-_1", kept(), Kind::denied, ""},
        {"another state", "?code=c1&state=other", kept(), Kind::refused, ""},
        {"an empty state", "?code=c1&state=", kept(), Kind::refused, ""},
        {"an empty code", "?code=&state=st4te-_1", kept(), Kind::refused, ""},
        {"nothing kept (replayed, or never asked)", "?code=c1&state=st4te-_1", std::nullopt,
         Kind::refused, ""},
        {"kept for another page", "?code=c1&state=st4te-_1", otherPage, Kind::refused, ""},
        {"a broken escape", "?code=c%zz&state=st4te-_1", kept(), Kind::refused, ""},
    };
    for (const Case& c : cases) {
        // The code is compared in every case, so a refused or denied answer must leave it empty
        // even where the query had one. In c%2B1 the escape is decoded to c+1.
        Return r = readReturn(kPage, c.query, c.kept);
        EXPECT_EQ(r.kind, c.kind) << c.what;
        EXPECT_EQ(r.code, c.code) << c.what;
    }
    // The provider's own error word is handed on in the result, for outcomeOfDenial to sort into a
    // cancellation or a failure.
    EXPECT_EQ(readReturn(kPage, "?error=server_error&state=st4te-_1", kept()).error,
              "server_error");
}

TEST(SignInReturn, TheUsersDenialCancelsAndAProvidersErrorFails) {
    // access_denied is the standard OAuth word for a user who declined, so it ends as a
    // cancellation and not as an error.
    EXPECT_EQ(outcomeOfDenial("access_denied").kind, SignInOutcome::Kind::cancelled);
    SignInOutcome failure = outcomeOfDenial("temporarily_unavailable");
    EXPECT_EQ(failure.kind, SignInOutcome::Kind::failed);
    EXPECT_EQ(failure.status, "NetworkError");
    // Underscores pass unchanged. In the check below each angle bracket and slash becomes one
    // space: <b>x</b> turns into a space, b, a space, x, two spaces, b and a space, which keeps
    // its length.
    EXPECT_EQ(failure.error, "the sign-in provider answered temporarily_unavailable");
    // The provider's text reaches the status line only as letters, digits and spaces.
    EXPECT_EQ(outcomeOfDenial("<b>x</b>").error, "the sign-in provider answered  b x  b ");
}

}  // namespace
}  // namespace engine::oidc

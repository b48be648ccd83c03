/*
 * Pins down which remote calls, given as a name and a list of texts, decodeRemoteCall turns into
 * typed values and which it refuses. One table holds accepted calls and checks that the decoded
 * variant gives back the name it came from. A second holds near misses, each of which must yield
 * no call and a reason. The last test looks inside the decoded variants to see that the arguments
 * arrive in the right fields. No table or connection is involved, so these are rules of form
 * alone, not of whose turn it is.
 */
#include "match/remote_call_decoder.h"

#include <gtest/gtest.h>

namespace card::kuzo::quelmar {
namespace {

// Eighteen letters and "special" make 19 codes, enough for two hands of nine and the first
// discard. The last code is the first discard, which HandsOnTheParsedValues checks.
const std::string deal = "A,B,C,D,E,F,G,H,I,J,K,L,M,N,O,P,Q,R,special";

// The rows include the edges of what is accepted: a drop without a card, an empty second text in a
// declaration and an empty last text in a verdict.
TEST(RemoteCallDecoder, DecodesEveryWellFormedCall) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"setPlayerName", {"Ada", "Bo", deal, "noUrl", "player1"}},
        {"restartReceiver", {deal}},
        {"pullDiscard", {"player2"}},
        {"dropCardReceiver", {"noCard", "player1"}},
        {"dropCardReceiver", {"Card_special", "player1"}},
        {"pullFromDeckReceiver", {"Z", "player1"}},
        {"kuzoClickedReceiver", {"R,E,D,S,A,N,D,G,O,", "342", "player1", "false", "true"}},
        {"kuzoClickedReceiver", {"A,B,C,D,special,F,G,H,I,", "", "player2", "true", "false"}},
        {"ChatMessage", {"Ada", "kkkk"}},
        {"roundVerdict", {"1", "player1", "10?"}},
        {"roundVerdict", {"12", "player2", ""}},
        {"rematch", {"player1", "ask"}},
        {"rematch", {"player2", "no"}},
        {"rematchReady", {"player2"}},
    };
    for (auto& c : cases) {
        RemoteCallDecoding decoded = decodeRemoteCall(c.name, c.args);
        // Stops the test on a refusal, since the next line dereferences the optional, and prints
        // the decoder's reason with the name.
        ASSERT_TRUE(decoded.call.has_value()) << c.name << ": " << decoded.reason;
        EXPECT_STREQ(remoteCallName(*decoded.call), c.name);
    }
}

// Most rows differ from an accepted call in one detail. "pulldiscard" has the wrong case, deal +
// ",Q" has 20 codes instead of 19, and one declaration lacks the comma after its ninth letter. A
// round of "01" fails for its leading zero, and "123456" has one digit more than the 99999
// accepted below.
TEST(RemoteCallDecoder, RefusesMalformedCallsWithAReason) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"", {}},
        {"dropCard", {"Card_A", "player1"}},
        {"pulldiscard", {"player1"}},
        {"pullDiscard", {}},
        {"pullDiscard", {"player1", "x"}},
        {"pullDiscard", {"player3"}},
        {"setPlayerName", {"Ada", "Bo", "A,B", "noUrl", "player1"}},
        {"setPlayerName", {"Ada", "Bo", deal, "noUrl", "nobody"}},
        {"setPlayerName", {"Ada", "Bo", deal, "noUrl"}},
        {"restartReceiver", {deal + ",Q"}},
        {"dropCardReceiver", {"Card_a", "player1"}},
        {"dropCardReceiver", {"A", "player1"}},
        {"dropCardReceiver", {"Card_A", ""}},
        {"pullFromDeckReceiver", {"Card_A", "player1"}},
        {"pullFromDeckReceiver", {"", "player1"}},
        {"kuzoClickedReceiver", {"R,E,D,S,A,N,D,G,O", "342", "player1", "false", "true"}},
        {"kuzoClickedReceiver", {"R,E,D,S,A,N,D,G,", "342", "player1", "false", "true"}},
        {"kuzoClickedReceiver", {"R,E,D,S,A,N,D,G,,O,", "3", "player1", "false", "true"}},
        {"kuzoClickedReceiver", {"R,E,D,S,A,N,D,G,O,", "10", "player1", "false", "true"}},
        {"kuzoClickedReceiver", {"R,E,D,S,A,N,D,G,O,", "55", "player1", "false", "true"}},
        {"kuzoClickedReceiver", {"R,E,D,S,A,N,D,G,O,", "3", "player1", "yes", "true"}},
        {"ChatMessage", {"only one"}},
        {"roundVerdict", {"0", "player1", "1"}},
        {"roundVerdict", {"01", "player1", "1"}},
        {"roundVerdict", {"1", "player3", "1"}},
        {"roundVerdict", {"1", "player1", "1x"}},
        {"roundVerdict", {"1", "player1", std::string(19, '1')}},
        {"roundVerdict", {"123456", "player1", "1"}},
        {"rematch", {"player1", "yes"}},
        {"rematch", {"player3", "ask"}},
        {"rematch", {"player1"}},
        {"rematchReady", {"Ada"}},
    };
    for (auto& c : cases) {
        RemoteCallDecoding decoded = decodeRemoteCall(c.name, c.args);
        EXPECT_FALSE(decoded.call.has_value()) << c.name;
        // A refusal has to explain itself, so an empty reason fails even when the call was rightly
        // refused.
        EXPECT_FALSE(decoded.reason.empty()) << c.name;
    }
}

TEST(RemoteCallDecoder, HandsOnTheParsedValues) {
    auto setName = decodeRemoteCall("setPlayerName", {"Ada", "Bo", deal, "noUrl", "player2"});
    // std::get throws if the variant holds another type, so it checks the kind of call as well.
    // The reference points into setName, which must stay alive while it is used.
    const auto& handshake = std::get<SetPlayerNameCall>(*setName.call);
    EXPECT_EQ(handshake.cardString.text(), deal);
    EXPECT_EQ(handshake.cardString.firstDiscard(), "special");
    EXPECT_EQ(handshake.receiver, "player2");

    auto drop = decodeRemoteCall("dropCardReceiver", {"noCard", "player1"});
    EXPECT_TRUE(std::get<DropCardReceiverCall>(*drop.call).spriteName.isNoCard());

    auto draw = decodeRemoteCall("pullFromDeckReceiver", {"Q", "player2"});
    EXPECT_EQ(std::get<PullFromDeckReceiverCall>(*draw.call).cardName.text(), "Q");

    auto declare = decodeRemoteCall("kuzoClickedReceiver",
                                    {"R,E,D,S,A,N,D,G,O,", "342", "player1", "false", "true"});
    const auto& declaration = std::get<KuzoClickedReceiverCall>(*declare.call);
    // The four texts of a declaration are handed on unchanged as strings, flags included, while
    // the role is kept apart from them.
    EXPECT_EQ(declaration.payload,
              (DeclarationTexts{"R,E,D,S,A,N,D,G,O,", "342", "false", "true"}));
    EXPECT_EQ(declaration.whichPlayer, "player1");

    auto verdict = decodeRemoteCall("roundVerdict", {"99999", "player2", "1?0"});
    // The round becomes a number here. Five digits are the longest round shown to pass.
    EXPECT_EQ(std::get<RoundVerdictCall>(*verdict.call).round, 99999);
}

}  // namespace
}  // namespace card::kuzo::quelmar

/*
 * Feeds JSON text to parseClientFrame and compares the decoded request or error with expected
 * values, then checks encodeError and encodeCall against exact frame text. The helper `as` unwraps
 * the nested result variant for the parsing tests. The rate, bad-frame and deadline tests pass in
 * time points built from one t0, so nothing sleeps and a limit can be hit to the second.
 * SessionRules and ConnectionClock keep state between calls, so the order of lines within those
 * tests matters.
 */
#include "services/rooms/protocol.h"

#include <gtest/gtest.h>

#include "services/rooms/session_rules.h"

namespace {

using rooms::parseClientFrame;

// Unwraps in two steps: first Request against ProtocolError, then the request type T. An error is
// rethrown with its message so the test log shows why parsing failed; a request of another type
// makes std::get throw. The reference points into `result`, so a caller that passes a temporary
// has to copy within the same expression, as the `auto` variables below do.
template <class T>
const T& as(const rooms::ParseResult& result) {
    const auto* request = std::get_if<rooms::Request>(&result);
    if (request == nullptr)
        throw std::runtime_error(std::get<rooms::ProtocolError>(result).message);
    return std::get<T>(*request);
}

TEST(Protocol, ReadsEveryRequest) {
    rooms::Limits limits;
    auto hello = as<rooms::HelloRequest>(
        parseClientFrame(R"({"op":"hello","version":"1","nickname":"Ann"})", limits));
    EXPECT_EQ(hello.version, "1");
    EXPECT_EQ(hello.nickname, "Ann");

    auto random = as<rooms::JoinRandomRequest>(
        parseClientFrame(R"({"op":"joinRandom","expected":{"level":"3"}})", limits));
    EXPECT_EQ(random.expected.at("level"), "3");
    // Fields left out of the frame get defaults: maxPlayers becomes 0 and nickname stays an empty
    // optional.
    EXPECT_EQ(random.maxPlayers, 0);
    EXPECT_FALSE(random.nickname);

    auto create = as<rooms::CreateRequest>(parseClientFrame(
        R"({"op":"create","name":"","maxPlayers":2,"properties":{"level":"4"},"lobbyProperties":["level"],"nickname":"B"})",
        limits));
    // An empty name is valid when creating a room, while the next test shows that join rejects one
    // as out of bounds.
    EXPECT_TRUE(create.name.empty());
    EXPECT_EQ(create.lobbyProperties, std::vector<std::string>{"level"});
    EXPECT_EQ(*create.nickname, "B");

    auto call = as<rooms::CallRequest>(
        parseClientFrame(R"({"op":"call","name":"setPlayerName","args":["a","","x\ny"]})", limits));
    // The frame is a raw string, so it carries the JSON escape \n, and the parser has to turn it
    // into a real newline. The empty second argument must keep its place.
    EXPECT_EQ(call.args, (std::vector<std::string>{"a", "", "x\ny"}));
    // `as` throws on an error and on the wrong request type, so this checks both that the frame
    // parses and what it parses to.
    EXPECT_NO_THROW(as<rooms::LeaveRequest>(parseClientFrame(R"({"op":"leave"})", limits)));
    EXPECT_NO_THROW(as<rooms::JoinRandomOrCreateRequest>(
        parseClientFrame(R"({"op":"joinRandomOrCreate","maxPlayers":2})", limits)));
}

TEST(Protocol, KeepsTheOpOfABadRequestSoTheClientCanSettleIt) {
    auto result = parseClientFrame(R"({"op":"join","name":""})", rooms::Limits{});
    auto error = std::get<rooms::ProtocolError>(result);
    EXPECT_EQ(error.code, rooms::protocolError::outOfBounds);
    EXPECT_EQ(error.op, "join");
    // Comparing the whole text also fixes the numeric code and the key order, not just the fields.
    EXPECT_EQ(rooms::encodeError(error),
              R"({"code":104,"ev":"error","message":"name is out of bounds","op":"join"})");
}

TEST(Protocol, EncodesArgumentsSoTheyDecodeUnchanged) {
    // The arguments cover a quote, a backslash, a control character and a two-byte UTF-8 letter.
    // The first three must come out escaped, the letter as it is. The trailing 2 and 9 become
    // "actor" and "seq".
    std::string frame = rooms::encodeCall("x", {"\"q\"", "\\", "\x01", "caf\xc3\xa9"}, 2, 9);
    EXPECT_EQ(
        frame,
        R"({"actor":2,"args":["\"q\"","\\","\u0001","café"],"ev":"call","name":"x","seq":9})");
}

// Call frames take a short way through the parser when they have the common compact shape;
// each frame here must decode exactly as its spaced-out copy, which takes the general way.
TEST(Protocol, CompactCallFramesDecodeLikeTheGeneralParserDoes) {
    rooms::Limits limits;
    // Small limits let short frames sit on both sides of them: "drop" has exactly 4 bytes and
    // passes as a name, "toolong" has 7; "abcde" is one byte too long for an argument, and three
    // arguments are one too many.
    limits.maxCallArgs = 2;
    limits.maxCallArgBytes = 4;
    limits.maxCallNameBytes = 4;
    const char* frames[] = {
        R"({"op":"call","name":"drop","args":["a","bc"]})",
        R"({"args":[],"name":"n","op":"call"})",
        R"({"name":"n","op":"call"})",
        R"({"op":"call","name":"n","args":["a\"b"]})",
        R"({"op":"call","name":"n","args":["cafÃ©"]})",
        R"({"op":"call","name":"n","args":["a","b","c"]})",
        R"({"op":"call","name":"n","args":["abcde"]})",
        R"({"op":"call","name":"toolong","args":[]})",
        R"({"op":"call","name":"","args":[]})",
        R"({"op":"call","name":"n","name":"m"})",
        R"({"op":"call","op":"ping","name":"n"})",
        R"({"op":"call","name":"n","extra":"x"})",
        R"({"op":"call","args":["a"]})",
        R"({"op":"call","name":"n","args":["a",]})",
        R"({"op":"call","name":"n","args":["a"]}x)",
        R"({"op":"call","name":"n","args":"a"})",
        R"({"op":"Call","name":"n"})",
    };
    for (std::string frame : frames) {
        // A single space after the opening brace is the whole difference between the two copies,
        // so the meaning of the JSON is unchanged.
        std::string spaced = "{ " + frame.substr(1);
        auto compact = parseClientFrame(frame, limits);
        auto general = parseClientFrame(spaced, limits);
        // Settles first whether both copies gave a request or both an error; the std::get calls on
        // `compact` below rely on it.
        ASSERT_EQ(compact.index(), general.index()) << frame;
        if (const auto* error = std::get_if<rooms::ProtocolError>(&general)) {
            // Code and op are compared, the message is not, so the two ways may word an error
            // differently.
            EXPECT_EQ(std::get<rooms::ProtocolError>(compact).code, error->code) << frame;
            EXPECT_EQ(std::get<rooms::ProtocolError>(compact).op, error->op) << frame;
            continue;
        }
        const auto& request = std::get<rooms::Request>(general);
        ASSERT_EQ(std::get<rooms::Request>(compact).index(), request.index()) << frame;
        if (const auto* call = std::get_if<rooms::CallRequest>(&request)) {
            EXPECT_EQ(as<rooms::CallRequest>(compact).name, call->name) << frame;
            EXPECT_EQ(as<rooms::CallRequest>(compact).args, call->args) << frame;
        }
    }
    // The loop would also pass if both ways were wrong in the same manner, so one frame is checked
    // against fixed values.
    EXPECT_EQ(as<rooms::CallRequest>(parseClientFrame(frames[0], limits)).args,
              (std::vector<std::string>{"a", "bc"}));
}

TEST(SessionRules, BurstThenRateThenDrop) {
    rooms::ServerConfig config;
    config.framesPerSecond = 10;
    config.frameBurst = 5;
    rooms::SessionRules rules(config);
    auto t0 = rooms::SessionRules::Clock::now();
    // All five calls use the same instant, so no allowance is regained and the burst of 5 is used
    // up. At 10 frames a second, the 100 ms step below earns back 0.1 * 10 = 1 frame.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(rules.admit(t0), rooms::SessionRules::Verdict::accept);
    EXPECT_EQ(rules.admit(t0), rooms::SessionRules::Verdict::drop);
    // 100 ms later one more frame is allowed.
    EXPECT_EQ(rules.admit(t0 + std::chrono::milliseconds(100)),
              rooms::SessionRules::Verdict::accept);
}

TEST(SessionRules, BadFramesCountOnlyWithinAMinute) {
    rooms::ServerConfig config;
    config.maxBadFrames = 2;
    rooms::SessionRules rules(config);
    auto t0 = rooms::SessionRules::Clock::now();
    EXPECT_FALSE(rules.countBadFrame(t0));
    EXPECT_FALSE(rules.countBadFrame(t0));
    EXPECT_FALSE(rules.countBadFrame(t0 + std::chrono::seconds(61)));  // the first two expired
    EXPECT_FALSE(rules.countBadFrame(t0 + std::chrono::seconds(62)));
    // The frames at 61, 62 and 63 seconds lie within one minute, and the third exceeds
    // maxBadFrames = 2. Reaching the limit is still tolerated, as the second call shows.
    EXPECT_TRUE(rules.countBadFrame(t0 + std::chrono::seconds(63)));
}

TEST(SessionRules, ABacklogIsFullAtItsLimit) {
    rooms::ServerConfig config;
    config.maxQueuedFrames = 3;
    rooms::SessionRules rules(config);
    // The argument is the number of frames queued: with a limit of 3, two still leave room and
    // three do not.
    EXPECT_FALSE(rules.backlogFull(2));
    EXPECT_TRUE(rules.backlogFull(3));
}

// The deadlines both transports keep: silence closes, an unanswered close cuts off.
TEST(ConnectionClock, SilenceClosesAndAnUnansweredCloseCutsOff) {
    using rooms::ConnectionClock;
    using std::chrono::seconds;
    auto t0 = ConnectionClock::Clock::now();
    ConnectionClock clock(seconds(10), seconds(2), t0);
    EXPECT_EQ(clock.nextDeadline(), t0 + seconds(10));
    EXPECT_EQ(clock.due(t0 + seconds(9)), ConnectionClock::Due::nothing);
    clock.heard(t0 + seconds(5));  // a sign of life moves the idle deadline on
    EXPECT_EQ(clock.due(t0 + seconds(10)), ConnectionClock::Due::nothing);
    // Heard at 5 plus 10 seconds of idle time gives 15, and a deadline counts as due at the very
    // second it is reached.
    EXPECT_EQ(clock.due(t0 + seconds(15)), ConnectionClock::Due::closeIdle);

    clock.closeStarted(t0 + seconds(15));
    clock.closeStarted(t0 + seconds(16));  // counted once: a second close does not extend it
    // The close began at 15 and has 2 seconds, which gives 17. From here the close deadline
    // replaces the idle one.
    EXPECT_EQ(clock.nextDeadline(), t0 + seconds(17));
    clock.heard(t0 + seconds(16));  // bytes after our close do not extend it either
    EXPECT_EQ(clock.due(t0 + seconds(16)), ConnectionClock::Due::nothing);
    EXPECT_EQ(clock.due(t0 + seconds(17)), ConnectionClock::Due::cutOff);
}

// A member of a room is pinged after a silence and taken for lost when the ping goes
// unanswered too; anything heard in between, the pong included, starts the watch again.
TEST(ConnectionClock, ASilentMemberIsPingedThenTakenForLost) {
    using rooms::ConnectionClock;
    using std::chrono::seconds;
    auto t0 = ConnectionClock::Clock::now();
    // The arguments after t0 are the silence before a ping (5 s) and the wait for its answer (4
    // s); the first two are the idle limit and the close limit, as in the test above.
    ConnectionClock clock(seconds(120), seconds(2), t0, seconds(5), seconds(4));
    EXPECT_EQ(clock.nextDeadline(), t0 + seconds(120)) << "outside a room: only the idle limit";
    clock.watchSilence(true);
    EXPECT_EQ(clock.nextDeadline(), t0 + seconds(5));
    EXPECT_EQ(clock.due(t0 + seconds(4)), ConnectionClock::Due::nothing);
    EXPECT_EQ(clock.due(t0 + seconds(5)), ConnectionClock::Due::ping);
    clock.pingSent();
    // 5 seconds of silence plus 4 for the answer: the member is lost at 9 unless something is
    // heard.
    EXPECT_EQ(clock.nextDeadline(), t0 + seconds(9));
    EXPECT_EQ(clock.due(t0 + seconds(8)), ConnectionClock::Due::nothing);
    clock.heard(t0 + seconds(8));  // the pong
    EXPECT_EQ(clock.due(t0 + seconds(12)), ConnectionClock::Due::nothing);
    // Counted from the sign of life at 8: the next ping is due at 8 + 5 = 13, and without an
    // answer the member is lost at 13 + 4 = 17.
    EXPECT_EQ(clock.due(t0 + seconds(13)), ConnectionClock::Due::ping);
    clock.pingSent();
    EXPECT_EQ(clock.due(t0 + seconds(17)), ConnectionClock::Due::lost);

    clock.watchSilence(false);  // back in the lobby: the idle limit alone
    // The same instant that gave `lost` is now harmless, because the idle limit runs until 8 + 120
    // = 128.
    EXPECT_EQ(clock.due(t0 + seconds(17)), ConnectionClock::Due::nothing);
    // A silence of zero turns the watch off rather than making a ping due at once. 60 seconds is
    // well inside the idle limit, so that cannot blur the result.
    ConnectionClock off(seconds(120), seconds(2), t0, seconds(0), seconds(4));
    off.watchSilence(true);
    EXPECT_EQ(off.due(t0 + seconds(60)), ConnectionClock::Due::nothing) << "pings switched off";
}

}  // namespace

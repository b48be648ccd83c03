#include "services/rooms/protocol.h"

#include <gtest/gtest.h>

#include "services/rooms/session_rules.h"

namespace {

using rooms::parseClientFrame;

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
    EXPECT_EQ(random.maxPlayers, 0);
    EXPECT_FALSE(random.nickname);

    auto create = as<rooms::CreateRequest>(parseClientFrame(
        R"({"op":"create","name":"","maxPlayers":2,"properties":{"level":"4"},"lobbyProperties":["level"],"nickname":"B"})",
        limits));
    EXPECT_TRUE(create.name.empty());
    EXPECT_EQ(create.lobbyProperties, std::vector<std::string>{"level"});
    EXPECT_EQ(*create.nickname, "B");

    auto call = as<rooms::CallRequest>(
        parseClientFrame(R"({"op":"call","name":"setPlayerName","args":["a","","x\ny"]})", limits));
    EXPECT_EQ(call.args, (std::vector<std::string>{"a", "", "x\ny"}));
    EXPECT_NO_THROW(as<rooms::LeaveRequest>(parseClientFrame(R"({"op":"leave"})", limits)));
    EXPECT_NO_THROW(as<rooms::JoinRandomOrCreateRequest>(
        parseClientFrame(R"({"op":"joinRandomOrCreate","maxPlayers":2})", limits)));
}

TEST(Protocol, KeepsTheOpOfABadRequestSoTheClientCanSettleIt) {
    auto result = parseClientFrame(R"({"op":"join","name":""})", rooms::Limits{});
    auto error = std::get<rooms::ProtocolError>(result);
    EXPECT_EQ(error.code, rooms::protocolError::outOfBounds);
    EXPECT_EQ(error.op, "join");
    EXPECT_EQ(rooms::encodeError(error),
              R"({"code":104,"ev":"error","message":"name is out of bounds","op":"join"})");
}

TEST(Protocol, EncodesArgumentsSoTheyDecodeUnchanged) {
    std::string frame = rooms::encodeCall("x", {"\"q\"", "\\", "\x01", "caf\xc3\xa9"}, 2);
    EXPECT_EQ(frame, R"({"actor":2,"args":["\"q\"","\\","\u0001","café"],"ev":"call","name":"x"})");
}

TEST(SessionRules, BurstThenRateThenDrop) {
    rooms::ServerConfig config;
    config.framesPerSecond = 10;
    config.frameBurst = 5;
    rooms::SessionRules rules(config);
    auto t0 = rooms::SessionRules::Clock::now();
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
    EXPECT_TRUE(rules.countBadFrame(t0 + std::chrono::seconds(63)));
}

}  // namespace

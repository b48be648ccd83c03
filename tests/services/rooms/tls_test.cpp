// kuzo-rooms with a certificate configured: the same port speaks wss:// and https://, and
// the game's client reaches it over wss:// only when it can verify the certificate.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "match/room_connection.h"
#include "raw_client.h"
#include "room_test_clients.h"

namespace {

class TlsServer : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ =
            std::filesystem::temp_directory_path() / ("kuzo-rooms-tls-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        std::string command =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
            " -addext subjectAltName=IP:127.0.0.1 -keyout " +
            (dir_ / "key.pem").string() + " -out " + (dir_ / "cert.pem").string() +
            " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }

    static rooms::ServerConfig tlsConfig() {
        rooms::ServerConfig config = roomtest::ServerBackend::testConfig();
        config.tlsCertFile = (dir_ / "cert.pem").string();
        config.tlsKeyFile = (dir_ / "key.pem").string();
        return config;
    }
    static std::string caFile() { return (dir_ / "cert.pem").string(); }

    static std::filesystem::path dir_;
};

std::filesystem::path TlsServer::dir_;

TEST_F(TlsServer, AnswersHealthAndFramesOverTls) {
    roomtest::ServerBackend backend(tlsConfig());
    EXPECT_EQ(roomtest::httpsGet(backend.server.port(), "/healthz", caFile()).substr(0, 4), "200 ");
    auto answers = roomtest::tlsExchange(
        backend.server.port(), caFile(),
        {R"({"op":"hello","version":"1"})", R"({"op":"create","name":"secure"})",
         R"({"op":"call","name":"x","args":["y"]})"});
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0], R"({"ev":"connected"})");
    EXPECT_NE(answers[1].find(R"("room":"secure")"), std::string::npos);
    EXPECT_EQ(answers[2], R"({"actor":1,"args":["y"],"ev":"call","name":"x","seq":2})");
}

// The deadlines are the session's own over TLS too: silence closes the connection, and a
// client that never answers the close is cut off.
TEST_F(TlsServer, ASilentClientThatIgnoresTheCloseIsCutOff) {
    rooms::ServerConfig config = tlsConfig();
    config.idleTimeoutSeconds = 0.3;
    config.handshakeTimeoutSeconds = 0.3;
    roomtest::ServerBackend backend(config);
    EXPECT_TRUE(roomtest::tlsStaySilentUntil(
        backend.server.port(), caFile(), R"({"op":"hello","version":"1"})",
        [&] { return backend.server.stats().connections == 0; }, std::chrono::seconds(10)));
}

TEST_F(TlsServer, PlainClientsAreTurnedAwayAndAMissingKeyStopsTheStart) {
    roomtest::ServerBackend backend(tlsConfig());
    EXPECT_ANY_THROW(roomtest::httpGet(backend.server.port(), "/healthz"));
    rooms::ServerConfig broken = tlsConfig();
    broken.tlsKeyFile = (dir_ / "missing.pem").string();
    rooms::Server server(broken);
    EXPECT_THROW(server.start(), std::runtime_error);
}

// The game's own path: the configured address and authority file make the service.
std::unique_ptr<roomtest::RecordingClient> gameClient(unsigned short port,
                                                      const std::string& caFile,
                                                      const std::string& host = "127.0.0.1") {
    engine::ClientConfig config;
    config.roomsUrl = "wss://" + host + ":" + std::to_string(port) + "/";
    config.roomsCaFile = caFile;
    auto service = card::kuzo::quelmar::makeRoomService(config);
    if (!service) return nullptr;
    return std::make_unique<roomtest::RecordingClient>(std::move(service));
}

TEST_F(TlsServer, GameClientsMeetAndCallOverWssWithTheOperatorsAuthority) {
    roomtest::ServerBackend backend(tlsConfig());
    auto ann = gameClient(backend.server.port(), caFile());
    auto bob = gameClient(backend.server.port(), caFile());
    ASSERT_TRUE(ann && bob);
    std::vector<roomtest::RecordingClient*> both{ann.get(), bob.get()};
    ASSERT_TRUE(ann->service->connect({"1", "Ann"}));
    ASSERT_TRUE(bob->service->connect({"1", "Bob"}));
    ASSERT_TRUE(roomtest::pumpUntil(
        both, [&] { return ann->service->isConnected() && bob->service->isConnected(); }))
        << ann->disconnectCause << bob->disconnectCause;

    engine::RoomOptions options;
    options.customProperties = {{"level", "3"}};
    options.lobbyProperties = {"level"};
    ASSERT_TRUE(ann->service->createRoom("secure", options));
    ASSERT_TRUE(roomtest::pumpUntil(both, [&] { return ann->service->inRoom(); }));
    ASSERT_TRUE(bob->service->joinRoom("secure"));
    ASSERT_TRUE(roomtest::pumpUntil(
        both, [&] { return ann->heard("entered:Bob") && bob->service->inRoom(); }));
    ASSERT_TRUE(bob->service->sendCall("setPlayerName", {"Ann", "Bob", "A,B", "noUrl"}));
    ASSERT_TRUE(roomtest::pumpUntil(both, [&] { return ann->calls.size() == 1; }));
    EXPECT_EQ(ann->calls[0].name, "setPlayerName");
    EXPECT_EQ(ann->calls[0].args, (std::vector<std::string>{"Ann", "Bob", "A,B", "noUrl"}));
    EXPECT_EQ(ann->calls[0].sender, bob->service->localActorNumber());
    EXPECT_FALSE(ann->heard("disconnected") || bob->heard("disconnected"));
}

// Verification stays on: a certificate nobody vouches for, or one made out to another
// host, ends the attempt as a disconnection that says why; so does an unreadable file.
TEST_F(TlsServer, AnUnverifiableServerEndsInDisconnectedWithItsCause) {
    roomtest::ServerBackend backend(tlsConfig());
    struct Case {
        std::string caFile;
        std::string host;
        std::string cause;
    };
    const Case cases[] = {
        {"", "127.0.0.1", "self-signed certificate"},
        {caFile(), "localhost", "hostname mismatch"},
        {(dir_ / "missing-ca.pem").string(), "127.0.0.1", "cannot read the CA file"},
    };
    for (const Case& c : cases) {
        auto client = gameClient(backend.server.port(), c.caFile, c.host);
        ASSERT_TRUE(client);
        ASSERT_TRUE(client->service->connect({"1", "Ann"}));
        ASSERT_TRUE(
            roomtest::pumpUntil({client.get()}, [&] { return client->heard("disconnected"); }))
            << c.host << " " << c.caFile;
        EXPECT_NE(client->disconnectCause.find(c.cause), std::string::npos)
            << client->disconnectCause;
        EXPECT_FALSE(client->service->isConnected());
        EXPECT_EQ(client->events, std::vector<std::string>{"disconnected"});
    }
}

}  // namespace

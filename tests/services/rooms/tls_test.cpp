// kuzo-rooms with a certificate configured: the same port speaks wss:// and https://.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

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
    EXPECT_EQ(answers[2], R"({"actor":1,"args":["y"],"ev":"call","name":"x"})");
}

TEST_F(TlsServer, PlainClientsAreTurnedAwayAndAMissingKeyStopsTheStart) {
    roomtest::ServerBackend backend(tlsConfig());
    EXPECT_ANY_THROW(roomtest::httpGet(backend.server.port(), "/healthz"));
    rooms::ServerConfig broken = tlsConfig();
    broken.tlsKeyFile = (dir_ / "missing.pem").string();
    rooms::Server server(broken);
    EXPECT_THROW(server.start(), std::runtime_error);
}

}  // namespace

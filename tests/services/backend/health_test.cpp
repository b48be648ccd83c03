// The health address on a real server: 200 while its PostgreSQL answers, 503 while that
// database is stopped, 200 again once it is back; asked without any api key.
#include <gtest/gtest.h>

#include "tests/services/backend/backend_fixture.h"
#include "tests/services/backend/raw_http.h"

namespace backend::testing {
namespace {

// A status of 0 means that no readable answer came.
struct HealthAnswer {
    int status = 0;
    std::string body;
};

// Asks over a new connection each time. "Connection: close" makes the server end it after
// answering, and the condition given to readUntil is never met, so the whole reply is read up to
// that end.
HealthAnswer askHealth(unsigned short port) {
    RawConnection connection(port);
    EXPECT_TRUE(connection.connected());
    connection.send("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    std::string reply = connection.readUntil([](const std::string&) { return false; });
    HealthAnswer answer;
    // In "HTTP/1.1 200 OK" the three digits start at position 9. The length check keeps substr
    // from throwing on an empty or cut reply.
    if (reply.size() > 12) answer.status = std::atoi(reply.substr(9, 3).c_str());
    // The body starts after the first blank line; without one it stays empty.
    size_t body = reply.find("\r\n\r\n");
    if (body != std::string::npos) answer.body = reply.substr(body + 4);
    return answer;
}

TEST(Health, FollowsWhetherThePostgresDatabaseAnswers) {
    spdlog::default_logger();
    kuzo::testing::PostgresCluster cluster;  // its own: this test stops it
    PostgresStore store(cluster.freshDatabase(), 2);
    Api api(store, nullptr, kTestApiKey, 100);
    // The handler holds the Api by reference, so api and store are declared before the server and
    // outlive it.
    HttpServer server({"127.0.0.1", 0, 2, {}, {}, {}},
                      [&api](const ApiRequest& request) { return api.handle(request); });
    server.start();

    HealthAnswer up = askHealth(server.port());
    EXPECT_EQ(up.status, 200);
    EXPECT_EQ(up.body, R"({"statusCode":200,"message":"ok"})");

    // Only the database stops. The server keeps running and must still accept the connection and
    // answer.
    cluster.stop();
    HealthAnswer down = askHealth(server.port());
    EXPECT_EQ(down.status, 503);
    EXPECT_EQ(down.body, R"({"statusCode":503,"message":"database unreachable"})");

    cluster.start();
    // The store and server are the same objects as before the stop, so a 200 shows that the store
    // finds its database again without a restart.
    EXPECT_EQ(askHealth(server.port()).status, 200);
    server.stop();
}

// Calls the Api directly, with no server or socket, to cover the other kind of store.
TEST(Health, AnswersOnASqliteStore) {
    auto directory = freshDirectory("health");
    SqliteStore store((directory / "players.sqlite").string());
    Api api(store, nullptr, kTestApiKey, 100);
    ApiResponse response = api.handle({"GET", "/healthz", std::nullopt, {}, {}});
    EXPECT_EQ(response.status, 200);
    std::filesystem::remove_all(directory);
}

}  // namespace
}  // namespace backend::testing

// kuzo-local-id: signs players in for local play. Its authorize page asks for a name (or,
// with --subject, signs that one account in at once); the game and the backend are told
// its address as a provider's issuer. Not for real accounts: anyone may be anyone here.
#include <openssl/rand.h>
#include <pthread.h>
#include <signal.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <map>

#include "kuzo-local-id/local_id.h"

int main(int argc, char** argv) {
    CLI::App app{"kuzo-local-id: an OpenID provider for local play (client id \"kuzo-local\")"};
    unsigned short port = 0;
    std::string subject;
    app.add_option("--port", port, "port on 127.0.0.1 (0 picks a free one)");
    app.add_option("--subject", subject,
                   "sign this account in at once instead of asking for a name");
    // Its misbehaviours, for trying the game's failure paths.
    const std::map<std::string, localid::Mode> modes{
        {"normal", localid::Mode::normal},
        {"cancel", localid::Mode::cancel},
        {"wrong-nonce", localid::Mode::wrongNonce},
        {"expired", localid::Mode::expired},
        {"bad-signature", localid::Mode::badSignature}};
    localid::Mode mode = localid::Mode::normal;
    app.add_option("--mode", mode,
                   "normal, or a fault: cancel (every sign-in declined), wrong-nonce, expired, "
                   "bad-signature (of the ID tokens)")
        ->transform(CLI::CheckedTransformer(modes, CLI::ignore_case));
    CLI11_PARSE(app, argc, argv);
    spdlog::set_default_logger(spdlog::stderr_logger_mt("kuzo-local-id"));

    // A new key id at every start: a backend that cached the last run's keys fetches again.
    unsigned char random[8];
    RAND_bytes(random, sizeof random);
    localid::SigningKey key("local-" +
                            idtoken::base64UrlEncode({reinterpret_cast<char*>(random), 8}));
    // Blocked before any thread starts, so that every thread leaves them to sigwait.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    try {
        localid::Provider provider(key, subject, port);
        provider.setMode(mode);
        std::printf("listening on %s\n", provider.issuer().substr(7).c_str());
        std::fflush(stdout);
        spdlog::info("issuer {}, client id {}", provider.issuer(), localid::Provider::kClientId);
        int received = 0;
        sigwait(&signals, &received);
        spdlog::info("stopped");
    } catch (const std::exception& error) {
        spdlog::critical("{}", error.what());
        return 1;
    }
    return 0;
}

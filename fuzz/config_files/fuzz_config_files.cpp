// The bytes of a config file, as each program reads its file: kuzo-backend, kuzo-rooms and
// the client. A file is taken or refused with a message; nothing else may happen.
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "platform/client_config.h"
#include "services/backend/config.h"
#include "services/rooms/config.h"

namespace {

// The loaders read a path; the file lives in memory-backed /dev/shm when there is one.
const std::string& filePath() {
    static const std::string path =
        std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/kuzo-fuzz-config-" +
        std::to_string(getpid()) + ".toml";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        std::ofstream file(filePath(), std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const common::SettingSources sources{filePath()};
    backend::Config backendConfig;
    if (!backend::settings().load(backendConfig, sources))
        (void)backend::validateConfig(backendConfig);
    rooms::ServerConfig roomsConfig;
    if (!rooms::settings().load(roomsConfig, sources)) (void)rooms::validateConfig(roomsConfig);
    engine::ClientConfig clientConfig;
    (void)engine::clientSettings().load(clientConfig, sources);
    return 0;
}

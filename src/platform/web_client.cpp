#include "platform/web_client.h"

namespace engine {

WebClient::~WebClient() = default;

}  // namespace engine

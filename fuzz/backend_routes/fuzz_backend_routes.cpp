// Any method, target, api key and headers reach the players API and the dictionary through
// Api::handle: every one is answered with an HTTP status, and a JSON answer is valid JSON.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <nlohmann/json.hpp>

#include "../backend_http/backend_once.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    backend::ApiRequest request;
    request.method = in.PickValueInArray({"POST", "GET", "HEAD", "PUT", "OPTIONS"});
    switch (in.ConsumeIntegralInRange(0, 2)) {
        case 0:
            request.apiKey = fuzzing::kApiKey;
            break;
        case 1:
            request.apiKey = in.ConsumeRandomLengthString(64);
            break;
        default:
            break;
    }
    const int headers = in.ConsumeIntegralInRange(0, 3);
    for (int i = 0; i < headers; ++i)
        request.headers.emplace_back(
            in.PickValueInArray({backend::kIdTokenHeader, backend::kSessionTokenHeader, "origin"}),
            in.ConsumeRandomLengthString(256));
    request.target = in.ConsumeRemainingBytesAsString();

    const backend::ApiResponse answer = fuzzing::backendOnce().api.handle(request);
    if (answer.status < 100 || answer.status > 599) __builtin_trap();
    if (answer.contentType.rfind("application/json", 0) == 0 && !answer.body.empty() &&
        !nlohmann::json::accept(answer.body))
        __builtin_trap();
    return 0;
}

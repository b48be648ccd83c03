/*
 * Sends one backend POST and hands its outcome to the caller through a completion. Both ways out,
 * the answer of the web client and the early failure without one, pass through the same callback,
 * which logs the outcome first and then completes it.
 */
#include "account/backend_call.h"

#include "account/backend_api.h"
#include "platform/log.h"

namespace account {

std::string outcomeLine(const engine::WebResponse& response) {
    return response.ok ? kOkLinePrefix + response.text : kErrorLinePrefix + response.error;
}

engine::Completion<engine::WebResponse> sendBackendCall(engine::WebClient* web,
                                                        const std::string& apiKey,
                                                        const std::string& url,
                                                        engine::WebHeaders extraHeaders) {
    engine::Completion<engine::WebResponse> completion;
    // The callback owns its setter and refers to no local of this function, because the answer can
    // arrive after the function has returned.
    auto deliver = [setter = completion.setter()](engine::WebResponse response) {
        if (response.ok)
            engine::logInfo(outcomeLine(response));
        else
            engine::logWarn(outcomeLine(response));
        setter(std::move(response));
    };
    if (!web) {
        deliver({false, 0, {}, "no web client", {}});
        return completion;
    }
    engine::WebHeaders headers{{kApiKeyHeader, apiKey}};
    for (auto& header : extraHeaders) headers.push_back(std::move(header));
    web->post(url, std::move(headers), kDummyBody, std::move(deliver));
    return completion;
}

}  // namespace account

// The request form of every backend call and dictionary lookup, bound to the engine's web
// client: POST, the "api-key" header, the body "POST" as form data, asynchronous, the
// answer handed over on the main thread (the thread that polls the web client).
#pragma once

#include <string>

#include "platform/task.h"
#include "platform/web_client.h"

namespace account {

// The diagnostic lines of an outcome.
inline constexpr const char* kErrorLinePrefix = "WWW Error: ";
inline constexpr const char* kOkLinePrefix = "WWW Ok!: ";

// Sends one call and returns its completion, which a task can co_await. The outcome is
// written to the diagnostic log when it arrives ("WWW Error: " + error text, or
// "WWW Ok!: " + the whole answer), whether or not anyone still awaits it; the key itself
// is never logged. Without a web client the call fails at once with an error text.
// `extraHeaders` go beside "api-key" (the session or ID token); never logged either.
engine::Completion<engine::WebResponse> sendBackendCall(engine::WebClient* web,
                                                        const std::string& apiKey,
                                                        const std::string& url,
                                                        engine::WebHeaders extraHeaders = {});

// The diagnostic line of an outcome.
std::string outcomeLine(const engine::WebResponse& response);

}  // namespace account

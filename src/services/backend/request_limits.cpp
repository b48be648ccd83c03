/*
 * Turns request faults into finished answers and finds the faults that show in a header's
 * measurements. headerFault names the fault, and refusalFor gives the status and JSON body for it.
 */
#include "services/backend/request_limits.h"

#include "common/text.h"

namespace backend {
namespace {

bool isDecimal(std::string_view text) {
    // Nineteen digits fit an unsigned 64-bit number (up to 18446744073709551615) but not always a
    // signed one.
    if (text.empty() || text.size() > 19) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// The message is escaped so that the body stays valid JSON: 413 gives
// {"statusCode":413,"message":"request body too large"}.
Refusal refusal(int status, std::string_view message) {
    return {status, "{\"statusCode\":" + std::to_string(status) + ",\"message\":\"" +
                        common::escapeJsonString(message) + "\"}"};
}

}  // namespace

Refusal refusalFor(RequestFault fault) {
    switch (fault) {
        case RequestFault::lineTooLong:
            return refusal(414, "request line too long");
        case RequestFault::headerTooLarge:
            return refusal(431, "request header too large");
        case RequestFault::bodyTooLarge:
            return refusal(413, "request body too large");
        case RequestFault::badContentLength:
            return refusal(400, "bad Content-Length");
        case RequestFault::malformed:
            return refusal(400, "malformed request");
        case RequestFault::incompleteRequest:
            return refusal(408, "request incomplete");
    }
    // Reached only by a value that is none of the enumerators.
    return refusal(400, "malformed request");
}

// The first fault found wins, in the order line, fields, Content-Length. `fault` is written only
// when the result is true, and the body's size is not checked here.
bool headerFault(const HeaderShape& shape, const RequestLimits& limits, RequestFault& fault) {
    if (shape.requestLineBytes > limits.requestLineBytes) {
        fault = RequestFault::lineTooLong;
        return true;
    }
    if (shape.fieldCount > limits.headerFieldCount || shape.fieldBytes > limits.headerFieldBytes) {
        fault = RequestFault::headerTooLarge;
        return true;
    }
    // A header with no Content-Length passes; a single empty one does not, since isDecimal wants
    // at least one digit.
    if (shape.contentLengthFields > 1 ||
        (shape.contentLengthFields == 1 && !isDecimal(shape.contentLength))) {
        fault = RequestFault::badContentLength;
        return true;
    }
    return false;
}

}  // namespace backend

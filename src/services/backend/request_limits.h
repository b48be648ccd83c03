// What kuzo-backend accepts of an HTTP request before any endpoint sees it, and how each
// refusal is answered. Pure: the HTTP front classifies what its parser found and sends the
// answer given here, then closes the connection.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace backend {

struct RequestLimits {
    // The request line carries every parameter. The longest the game sends is an upload of
    // eight collectables of 512 bytes each, percent-encoded: about 12.7 KB.
    std::size_t requestLineBytes = 16 * 1024;
    std::size_t headerFieldBytes = 8 * 1024;  // all fields together, names and values
    std::size_t headerFieldCount = 64;
    std::size_t bodyBytes = 8 * 1024;  // the game's body is the four letters "POST"
};

enum class RequestFault {
    lineTooLong,        // 414
    headerTooLarge,     // 431: too many fields, or too many bytes of them
    bodyTooLarge,       // 413
    badContentLength,   // 400: not one decimal number, or given more than once
    malformed,          // 400: not an HTTP/1.0 or HTTP/1.1 request
    incompleteRequest,  // 408: the request stopped arriving
};

struct Refusal {
    int status;
    std::string body;  // the JSON error answer every endpoint uses
};

Refusal refusalFor(RequestFault fault);

// The fields as the parser read them, for the checks it does not make itself.
struct HeaderShape {
    std::size_t requestLineBytes = 0;
    std::size_t fieldBytes = 0;
    std::size_t fieldCount = 0;
    std::size_t contentLengthFields = 0;
    std::string_view contentLength;  // the value of the first one
};

// The fault of a header the parser accepted, if any. HTTP lets a server take a repeated
// Content-Length of one value; we do not, because two front ends that disagree about
// which one counts is how requests are smuggled.
bool headerFault(const HeaderShape& shape, const RequestLimits& limits, RequestFault& fault);

}  // namespace backend

// The one UTF-8 check of the game and its servers: every text that arrives from the
// network, a file or the backend is held to it before it is stored, echoed or shown.
#pragma once

#include <string>
#include <string_view>

namespace common {

// Strict UTF-8 as Unicode defines it: no overlong form (C0 80), no surrogate (ED A0 80),
// nothing above U+10FFFF (F4 90 80 80, F5 ...), no truncated or stray continuation byte.
bool isValidUtf8(std::string_view text);

// Valid UTF-8 that holds no control character: C0 (U+0000-U+001F), DEL (U+007F) and C1
// (U+0080-U+009F). What a name, an identifier or a stored counter may contain.
bool isCleanText(std::string_view text);

// The text with every ill-formed sequence replaced by U+FFFD, one replacement per maximal
// ill-formed subpart (Unicode's recommended practice); valid text comes back unchanged.
// For echoing outside input into an answer that must stay valid JSON.
std::string toValidUtf8(std::string_view text);

}  // namespace common

// The sign-in screen's texts and its registration address, as functions of data.
#pragma once

#include <string>
#include <string_view>

namespace account {

inline constexpr const char* kCancelledLoginLine = "User cancelled login";
inline constexpr const char* kCancelledText = "Canceled";

// "Welcome: " + name + "!" + picture address + "<>" + account identifier, nothing added.
std::string welcomeText(std::string_view displayName, std::string_view pictureUrl,
                        std::string_view accountId);

// The status line of a failed sign-in: "Got Error: " + status + " " + message, or, without
// a status, "Got Unexpected Exception?!?" + message.
std::string signInErrorText(std::string_view status, std::string_view message);

// The "user-register" address (data form): fb_id, f_name, then score "0".
std::string registrationUrl(std::string_view baseUrl, std::string_view fbId,
                            std::string_view displayName);

}  // namespace account

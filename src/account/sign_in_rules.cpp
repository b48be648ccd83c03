/*
 * Composes the sign-in screen's status texts and the registration address from its arguments
 * alone, with no access to the store or the screen.
 */
#include "account/sign_in_rules.h"

#include "account/backend_api.h"

namespace account {

std::string welcomeText(std::string_view displayName, std::string_view pictureUrl,
                        std::string_view accountId) {
    return "Welcome: " + std::string(displayName) + "!" + std::string(pictureUrl) + "<>" +
           std::string(accountId);
}

// The empty status decides the form: "X" and "no" give "Got Error: X no"; without a status the
// message follows directly, with no space.
std::string signInErrorText(std::string_view status, std::string_view message) {
    if (status.empty()) return "Got Unexpected Exception?!?" + std::string(message);
    return "Got Error: " + std::string(status) + " " + std::string(message);
}

std::string registrationUrl(std::string_view baseUrl, std::string_view fbId,
                            std::string_view displayName) {
    return createDataUrl(
        baseUrl, "user-register",
        {{"fb_id", std::string(fbId)}, {"f_name", std::string(displayName)}, {"score", "0"}});
}

}  // namespace account

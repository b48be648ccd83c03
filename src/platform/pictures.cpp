/*
 * Matches a path against fixed names and two prefixes, touching no files. Matching is
 * case-sensitive, and whatever falls through gets PictureInfo's defaults: unknown, 100 by 100.
 */
#include "platform/pictures.h"

namespace engine {
namespace {

bool isCardCode(std::string_view code) {
    if (code == "special") return true;
    return code.size() == 1 && code[0] >= 'A' && code[0] <= 'Z';
}

}  // namespace

PictureInfo describePicture(std::string_view path) {
    constexpr std::string_view facePrefix = "card/Card_";
    if (path.starts_with(facePrefix)) {
        std::string_view code = path.substr(facePrefix.size());
        if (isCardCode(code)) return {PictureKind::cardFace, cardSize, std::string(code)};
        // A bad card code such as "card/Card_a" is unknown but keeps the card size and its code.
        return {PictureKind::unknown, cardSize, std::string(code)};
    }
    if (path == "card/cardBack") return {PictureKind::cardBack, cardSize, {}};
    if (path == "ui/ring") return {PictureKind::ring, {120, 120}, {}};
    if (path == "ui/disc") return {PictureKind::disc, {100, 100}, {}};
    if (path == "ui/box") return {PictureKind::roundedBox, {200, 80}, {}};
    constexpr std::string_view iconPrefix = "icon/";
    // The length test leaves a bare "icon/" unknown instead of an icon without a name.
    if (path.starts_with(iconPrefix) && path.size() > iconPrefix.size())
        return {PictureKind::icon, {64, 64}, std::string(path.substr(iconPrefix.size()))};
    return {};
}

}  // namespace engine

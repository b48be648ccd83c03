// Percent-encoding as every address and form body of the client uses it.
#include "common/text.h"

#include <gtest/gtest.h>

#include <string>

namespace common {
namespace {

TEST(PercentEncode, KeepsUnreservedAndEncodesEveryOtherByte) {
    struct Case {
        std::string text;
        std::string encoded;
    };
    const Case cases[] = {
        {"", ""},
        {"aZ09-._~", "aZ09-._~"},
        {" /+%&=?#", "%20%2F%2B%25%26%3D%3F%23"},
        {"\xC3\xBC", "%C3%BC"},
        {std::string("a\0b", 3), "a%00b"},
        {"\x7F\xFF", "%7F%FF"},
    };
    for (const Case& c : cases) EXPECT_EQ(percentEncode(c.text), c.encoded) << c.text;
}

}  // namespace
}  // namespace common

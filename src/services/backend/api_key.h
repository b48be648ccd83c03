// Checks the "api-key" header in constant time: both sides are hashed first, so neither
// the content nor the length of the configured key leaks through timing.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace backend {

class ApiKeyCheck {
  public:
    explicit ApiKeyCheck(std::string_view expected);
    bool matches(std::string_view presented) const;

  private:
    std::array<unsigned char, 32> expectedDigest_{};
};

}  // namespace backend

// What emscripten 3.1.6's libc++ 13 lacks of C++20 and the client uses, included before
// every file of the web build, so that the code base stays one for both builds.
#pragma once

// sys/random.h uses size_t without defining it.
#include <stddef.h>

#ifdef __cplusplus
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <version>

namespace std {

#ifndef __cpp_lib_bit_cast
template <class To, class From>
    requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> &&
             is_trivially_copyable_v<From>)
constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
#endif

// std::from_chars for floating point (libc++ has it from release 17): strtod's reading once
// what from_chars refuses is refused first (leading space or "+"; hexadecimal, which the
// general format does not read, ends the number where the "x" is).
namespace kuzo_compat {
template <class T>
from_chars_result fromCharsFloating(const char* first, const char* last, T& value) {
    if (first == last || isspace(static_cast<unsigned char>(*first)) || *first == '+')
        return {first, errc::invalid_argument};
    string text(first, last);
    if (size_t x = text.find_first_of("xX"); x != string::npos) text.resize(x);
    char* end = nullptr;
    errno = 0;
    const T read = is_same_v<T, float> ? strtof(text.c_str(), &end) : strtod(text.c_str(), &end);
    if (end == text.c_str()) return {first, errc::invalid_argument};
    const char* stop = first + (end - text.c_str());
    if (errno == ERANGE) return {stop, errc::result_out_of_range};
    value = read;
    return {stop, errc{}};
}
}  // namespace kuzo_compat

inline from_chars_result from_chars(const char* first, const char* last, double& value) {
    return kuzo_compat::fromCharsFloating(first, last, value);
}
inline from_chars_result from_chars(const char* first, const char* last, float& value) {
    return kuzo_compat::fromCharsFloating(first, last, value);
}

}  // namespace std
#endif

#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

// Small copies for the hot loops that make rows and listing lines.
namespace ocat {

// Copies a text without a library call when it is short (most names and
// every value are): two overlapping fixed-size copies cover any length in a
// range. The destination must have room for s.size() bytes.
inline char* putShortText(char* p, std::string_view s)
{
    const char* src = s.data();
    const std::size_t n = s.size();
    if (n >= 16 && n <= 32) {
        std::memcpy(p, src, 16);
        std::memcpy(p + n - 16, src + n - 16, 16);
    } else if (n >= 8 && n < 16) {
        std::memcpy(p, src, 8);
        std::memcpy(p + n - 8, src + n - 8, 8);
    } else if (n >= 4 && n < 8) {
        std::memcpy(p, src, 4);
        std::memcpy(p + n - 4, src + n - 4, 4);
    } else if (n > 0 && n < 4) {
        p[0] = src[0];
        p[n / 2] = src[n / 2];
        p[n - 1] = src[n - 1];
    } else if (n > 32) {
        std::memcpy(p, src, n);
    }
    return p + n;
}

inline constexpr std::array<char, 200> kTwoDigitTexts = [] {
    std::array<char, 200> digits{};
    for (unsigned i = 0; i < 100; ++i) {
        digits[2 * i] = static_cast<char>('0' + i / 10);
        digits[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return digits;
}();

// The last two decimal digits of v.
inline char* putTwoDigits(char* p, unsigned v)
{
    std::memcpy(p, &kTwoDigitTexts[2 * (v % 100)], 2);
    return p + 2;
}

} // namespace ocat

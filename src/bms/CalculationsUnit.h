#pragma once
// Number codes and the text-to-number conversions of charts and song fields.
// All of them ignore the user's locale: "." is the decimal separator.
#include <array>
#include <cstdint>
#include <string>
#include <optional>
#include <string_view>

namespace tarnwell {

inline constexpr std::string_view CodeAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline constexpr std::uint8_t CodeRadix = 36;

namespace detail {
// Digit value of each byte in CodeAlphabet, letters of either case; -1 for
// every other byte.
constexpr std::array<std::int8_t, 256> makeCodeDigits()
{
    std::array<std::int8_t, 256> digits{};
    for (auto& d : digits)
        d = -1;
    for (std::size_t i = 0; i < CodeRadix; ++i) {
        const char c = CodeAlphabet[i];
        digits[static_cast<unsigned char>(c)] = static_cast<std::int8_t>(i);
        if (c >= 'A' && c <= 'Z')
            digits[static_cast<unsigned char>(c - 'A' + 'a')] = static_cast<std::int8_t>(i);
    }
    return digits;
}
inline constexpr std::array<std::int8_t, 256> CodeDigits = makeCodeDigits();

std::uint16_t Base36ToIntAnyLength(std::string_view text);
} // namespace detail

// Base-36 object code ("01" = 1, "ZZ" = 1295); 0 for text that is no code.
// Charts pass two characters for nearly every object: that case is inline.
inline std::uint16_t Base36ToInt(std::string_view text)
{
    if (text.size() == 2) {
        const int high = detail::CodeDigits[static_cast<unsigned char>(text[0])];
        const int low = detail::CodeDigits[static_cast<unsigned char>(text[1])];
        return high < 0 || low < 0 ? 0 : static_cast<std::uint16_t>(high * CodeRadix + low);
    }
    return detail::Base36ToIntAnyLength(text);
}
// The objects of a channel line's data: its two-character pairs that are
// codes other than "00" (an odd last character is no object).
inline std::size_t CountObjects(std::string_view data)
{
    std::size_t objects = 0;
    for (std::size_t i = 0; i + 1 < data.size(); i += 2)
        objects += (detail::CodeDigits[static_cast<unsigned char>(data[i])]
                    | detail::CodeDigits[static_cast<unsigned char>(data[i + 1])])
                   > 0;
    return objects;
}
// Hexadecimal text as an integer; throws tarnwell::Error
// "'$<text>' is not a valid integer value" when it is not hexadecimal.
std::int32_t HexToInt(std::string_view text);
// The same without throwing: nullopt when it is not hexadecimal.
std::optional<std::int32_t> TryHexToInt(std::string_view text);
// base to the power exp in wrapping signed 32-bit arithmetic.
std::int32_t IntPow(std::int32_t base, std::uint8_t exp);

// Integer text (decimal, or hexadecimal after "$", "x" or "0x"); throws
// tarnwell::Error "'<text>' is not a valid integer value".
std::int32_t StrToInt(std::string_view text);
// Decimal number text; throws tarnwell::Error
// "'<text>' is not a valid floating point value".
float StrToFloat(std::string_view text);
// The same two without throwing: nullopt for a text that the throwing form
// rejects, the same value for every other.
std::optional<std::int32_t> TryStrToInt(std::string_view text);
std::optional<float> TryStrToFloat(std::string_view text);

// The text with the letters a to z upper-cased; every other byte stays.
std::string UpperAscii(std::string_view text);
// Calls `use` with `text` upper-cased (a to z only), copying only when it
// holds a lower-case letter.
template <typename Use>
decltype(auto) WithUpperAscii(std::string_view text, Use&& use)
{
    for (const char c : text)
        if (c >= 'a' && c <= 'z')
            return use(std::string_view(UpperAscii(text)));
    return use(text);
}

// Rounds to the nearest integer, a half going to the even neighbour
// (2.5 -> 2, 3.5 -> 4, -0.5 -> -0).
double RoundHalfEven(double value);

} // namespace tarnwell

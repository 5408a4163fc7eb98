/*
 * Turns chart and song-field text into numbers: base-36 object codes, decimal or hexadecimal
 * 32-bit integers, floats, and half-even rounding, plus ASCII upper-casing. Both integer forms go
 * through parseInteger, and the float form checks its grammar by hand before std::from_chars does
 * the conversion. Each throwing function wraps its Try form and throws tarnwell::Error through
 * notAnInteger or notAFloat when that form gives nullopt. No state is shared between calls.
 */
#include "bms/CalculationsUnit.h"

#include "core/Error.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace tarnwell {

namespace {

// Value 0 to 15 of one hexadecimal digit in either case, or -1; parseInteger rejects the whole
// text on -1.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// For a number text that a double cannot hold: whether it is below the
// smallest double (rather than above the largest). The text has passed the
// grammar check, without sign.
bool isTiny(std::string_view number)
{
    // The value lies in [10^(magnitude-1), 10^magnitude): "0.001" gives -2 (two zeros after the
    // point) and "12" gives 2; leading zeros before the point count for nothing.
    long long magnitude = 0; // decimal position of the first significant digit
    std::size_t p = 0;
    bool seenPoint = false, significant = false;
    for (; p < number.size() && number[p] != 'e' && number[p] != 'E'; ++p) {
        const char c = number[p];
        if (c == '.') {
            seenPoint = true;
        } else if (!significant && c == '0') {
            if (seenPoint)
                --magnitude;
        } else {
            significant = true;
            if (!seenPoint)
                ++magnitude;
        }
    }
    long long exponent = 0;
    bool negativeExponent = false;
    if (p < number.size()) {
        ++p;
        if (p < number.size() && (number[p] == '+' || number[p] == '-'))
            negativeExponent = number[p++] == '-';
        for (; p < number.size(); ++p)
            exponent = std::min<long long>(exponent * 10 + (number[p] - '0'), 1'000'000'000LL);
    }
    // For example "0.001e-400" gives -2 - 400 = -402, so it is tiny, while "12e400" gives 402, so
    // it is too large.
    return magnitude + (negativeExponent ? -exponent : exponent) <= 0;
}

[[noreturn]] void notAnInteger(std::string_view text)
{
    throw Error("'" + std::string(text) + "' is not a valid integer value");
}

[[noreturn]] void notAFloat(std::string_view text)
{
    throw Error("'" + std::string(text) + "' is not a valid floating point value");
}

} // namespace

std::uint16_t detail::Base36ToIntAnyLength(std::string_view text)
{
    // Kept to 16 bits at every step, so "100" gives 1296 and a longer text wraps modulo 65536;
    // empty text gives 0.
    std::uint32_t result = 0;
    const std::size_t length = text.size();
    for (std::size_t i = 0; i < length; ++i) {
        const std::size_t distance = length - 1 - i;
        const int digit = detail::CodeDigits[static_cast<unsigned char>(text[i])];
        // One character outside CodeAlphabet makes the whole text 0, not just that digit.
        if (digit < 0)
            return 0;
        // 36^8 is a multiple of 65536, so characters eight or more places
        // before the last add nothing to the 16-bit result.
        if (distance < 8) {
            // 36^7 does not fit in 32 bits, but IntPow wraps modulo 2^32, which leaves the low 16
            // bits the mask keeps unchanged.
            const auto weight = static_cast<std::uint32_t>(IntPow(CodeRadix, static_cast<std::uint8_t>(distance)));
            result = (result + static_cast<std::uint32_t>(digit) * weight) & 0xFFFFu;
        }
    }
    return static_cast<std::uint16_t>(result);
}

std::string UpperAscii(std::string_view text)
{
    // Only bytes a to z change, so UTF-8 and other high bytes pass through as they are.
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

namespace {

// Integer text after an optional sign and hexadecimal prefix; with
// `hexDigitsOnly` the whole text is hexadecimal digits, without sign or prefix.
std::optional<std::int32_t> parseInteger(std::string_view text, bool hexDigitsOnly)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    bool negative = false;
    bool hex = hexDigitsOnly;
    // Only the general form skips leading spaces and takes a sign and a prefix ("$", "x" or "0x"):
    // "-0x10" gives -16. Trailing spaces are rejected in both forms.
    if (!hexDigitsOnly) {
        while (i < n && text[i] == ' ')
            ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) {
            negative = text[i] == '-';
            ++i;
        }
        if (i < n && text[i] == '$') {
            hex = true;
            ++i;
        } else if (i < n && (text[i] == 'x' || text[i] == 'X')) {
            hex = true;
            ++i;
        } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
            hex = true;
            i += 2;
        }
    }
    // A sign or prefix with no digits after it, or empty text, is no integer.
    if (i >= n)
        return std::nullopt;

    std::uint64_t magnitude = 0;
    if (hex) {
        // Up to 32 bits of hexadecimal digits; $FFFFFFFF is -1.
        for (; i < n; ++i) {
            const int digit = hexDigit(text[i]);
            if (digit < 0)
                return std::nullopt;
            magnitude = magnitude * 16 + static_cast<std::uint64_t>(digit);
            if (magnitude > 0xFFFFFFFFull)
                return std::nullopt;
        }
        auto value = static_cast<std::uint32_t>(magnitude);
        // Negating in unsigned arithmetic wraps, so "-$1" gives 0xFFFFFFFF, which is -1.
        if (negative)
            value = 0u - value;
        return static_cast<std::int32_t>(value);
    }
    for (; i < n; ++i) {
        if (!isDecimalDigit(text[i]))
            return std::nullopt;
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(text[i] - '0');
        // 0x80000000 is still allowed so that "-2147483648" parses; stopping just past it also
        // keeps magnitude from overflowing.
        if (magnitude > 0x80000000ull)
            return std::nullopt;
    }
    if (!negative && magnitude > 0x7FFFFFFFull)
        return std::nullopt;
    // For -2147483648, 0u - 0x80000000 is 0x80000000, which converts to INT32_MIN.
    const auto value = negative ? 0u - static_cast<std::uint32_t>(magnitude) : static_cast<std::uint32_t>(magnitude);
    return static_cast<std::int32_t>(value);
}

} // namespace

std::optional<std::int32_t> TryHexToInt(std::string_view text)
{
    // No spaces, sign or prefix: "FF" gives 255 but "$FF" gives nullopt.
    return parseInteger(text, true);
}

std::int32_t HexToInt(std::string_view text)
{
    if (const auto value = parseInteger(text, true))
        return *value;
    // The message shows the text as a hexadecimal literal.
    notAnInteger("$" + std::string(text));
}

std::int32_t IntPow(std::int32_t base, std::uint8_t exp)
{
    // Unsigned arithmetic wraps like the 32-bit signed product is meant to.
    std::uint32_t result = 1;
    // exp 0 gives 1 whatever the base.
    for (std::uint8_t i = 0; i < exp; ++i)
        result *= static_cast<std::uint32_t>(base);
    return static_cast<std::int32_t>(result);
}

std::optional<std::int32_t> TryStrToInt(std::string_view text)
{
    return parseInteger(text, false);
}

std::int32_t StrToInt(std::string_view text)
{
    if (const auto value = parseInteger(text, false))
        return *value;
    notAnInteger(text);
}

std::optional<float> TryStrToFloat(std::string_view text)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    // Only spaces are trimmed, on both sides; tabs make the text invalid.
    while (i < n && text[i] == ' ')
        ++i;
    std::size_t end = n;
    while (end > i && text[end - 1] == ' ')
        --end;

    // Check the grammar by hand: std::from_chars would accept "inf", "nan"
    // and hexadecimal floats, and rejects a leading "+".
    std::size_t p = i;
    bool negative = false;
    if (p < end && (text[p] == '+' || text[p] == '-')) {
        negative = text[p] == '-';
        ++p;
    }
    const std::size_t numberStart = p;
    std::size_t digits = 0;
    while (p < end && isDecimalDigit(text[p])) {
        ++p;
        ++digits;
    }
    if (p < end && text[p] == '.') {
        ++p;
        while (p < end && isDecimalDigit(text[p])) {
            ++p;
            ++digits;
        }
    }
    // Digits are counted on both sides of the point, so ".5" and "5." pass this check but "." and
    // "-" do not.
    if (digits == 0)
        return std::nullopt;
    if (p < end && (text[p] == 'E' || text[p] == 'e')) {
        ++p;
        if (p < end && (text[p] == '+' || text[p] == '-'))
            ++p;
        std::size_t exponentDigits = 0;
        while (p < end && isDecimalDigit(text[p])) {
            ++p;
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return std::nullopt;
    }
    if (p != end)
        return std::nullopt;

    double value = 0.0;
    // The sign is left out of from_chars's range (it rejects "+") and applied at the end, so "-0"
    // gives -0.0f.
    const char* first = text.data() + numberStart;
    const char* last = text.data() + end;
    const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Too small for a double is zero for a float too; too large is no
        // number the chart can use.
        if (!isTiny(std::string_view(first, static_cast<std::size_t>(last - first))))
            return std::nullopt;
        value = 0.0;
    } else if (ec != std::errc() || ptr != last) {
        return std::nullopt;
    }
    // Values that fit a double but not a float, such as "1e39", are rejected rather than turned
    // into infinity.
    if (std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max()))
        return std::nullopt;
    const auto result = static_cast<float>(value);
    return negative ? -result : result;
}

float StrToFloat(std::string_view text)
{
    if (const auto value = TryStrToFloat(text))
        return *value;
    notAFloat(text);
}

double RoundHalfEven(double value)
{
    // Using floor keeps the fraction in [0, 1) for negatives too: -2.5 has lower -3 and fraction
    // 0.5, and since -3 is odd the result is -2.
    const double lower = std::floor(value);
    const double fraction = value - lower;
    if (fraction > 0.5)
        return lower + 1.0;
    if (fraction < 0.5)
        return lower;
    return std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
}

} // namespace tarnwell

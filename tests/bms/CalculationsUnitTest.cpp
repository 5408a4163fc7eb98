/*
 * Tests the text-to-number parsers used for chart values: base-36 object codes, plain hexadecimal,
 * decimal integers with optional hex prefixes, floats read independently of the global locale, a
 * 32-bit wrapping power and half-to-even rounding. Throwing parsers report bad text as an Error
 * whose what() text is compared exactly. The Try forms are checked against the throwing forms on
 * the same texts: they must give the same value, or nullopt where the throwing form throws.
 */
#include "bms/CalculationsUnit.h"
#include "core/Error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <locale>
#include <optional>
#include <string>

namespace tarnwell {
namespace {

// Expects text to be rejected with exactly this message.
template <typename F>
void expectError(F&& f, const std::string& message)
{
    // If f returns normally, ADD_FAILURE records a failure and the test goes on. Only Error is
    // caught, so any other exception escapes and fails the test.
    try {
        f();
        ADD_FAILURE() << "no error, expected: " << message;
    } catch (const Error& e) {
        EXPECT_EQ(e.what(), message);
    }
}

TEST(Base36ToInt, DecodesObjectCodes)
{
    const struct {
        std::string text;
        std::uint16_t value;
    } cases[] = {
        {"01", 1}, {"0Z", 35}, {"10", 36}, {"RR", 999}, {"ZZ", 1295}, {"zz", 1295}, {"0a", 10},
        {"7", 7}, {"", 0}, {"00", 0},
        // One character that is no code makes the whole text 0.
        {"0!", 0}, {"!1", 0}, {"1 ", 0}, {"\xC1" "1", 0},
        {"100", 1296},
        // Longer texts wrap at 16 bits: 36^4 - 1 = 1679615.
        {"ZZZZ", 1679615 % 65536},
        {"1000000000", 0},
    };
    // Each case is a positional base-36 value: "RR" is 27*36+27 = 999 and "ZZ" is 35*36+35 = 1295.
    // "ZZZZ" wraps to 1679615 - 25*65536 = 41215. "1000000000" is 36^9 = 2^18*3^18, a multiple of
    // 65536, so it wraps to 0.
    for (const auto& c : cases)
        EXPECT_EQ(Base36ToInt(c.text), c.value) << "'" << c.text << "'";
}

TEST(HexToInt, DecodesHexadecimalAndRejectsTheRest)
{
    EXPECT_EQ(HexToInt("7F"), 127);
    EXPECT_EQ(HexToInt("ff"), 255);
    EXPECT_EQ(HexToInt("0"), 0);
    EXPECT_EQ(HexToInt("00"), 0);
    EXPECT_EQ(HexToInt("F0"), 240);
    // HexToInt's message puts a '$' before the text, which StrToInt's message does not. No prefix,
    // sign or space is accepted.
    for (const std::string text : {"G1", "", "-1", " 1", "1 ", "0x1", "$1"})
        expectError([&] { HexToInt(text); }, "'$" + text + "' is not a valid integer value");
}

TEST(IntPow, MultipliesInWrappingThirtyTwoBits)
{
    EXPECT_EQ(IntPow(36, 0), 1);
    EXPECT_EQ(IntPow(0, 0), 1);
    EXPECT_EQ(IntPow(36, 1), 36);
    EXPECT_EQ(IntPow(36, 2), 1296);
    EXPECT_EQ(IntPow(-3, 3), -27);
    // 2^31 wraps to the int32 minimum and 2^32 to 0. 36^7 = 78364164096 minus 18*2^32 gives
    // 1054752768.
    EXPECT_EQ(IntPow(2, 31), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(IntPow(2, 32), 0);
    EXPECT_EQ(IntPow(36, 7), 1054752768); // 36^7 mod 2^32
}

TEST(StrToInt, AcceptsDecimalAndPrefixedHexadecimal)
{
    const struct {
        std::string text;
        std::int32_t value;
    } cases[] = {
        {"001", 1}, {"999", 999}, {"  12", 12}, {"-1", -1}, {"+5", 5}, {"-01", -1},
        {"$1F", 31}, {"x1f", 31}, {"X10", 16}, {"0X10", 16}, {"0x10", 16}, {"-$10", -16}, {" $a", 10},
        {"2147483647", 2147483647}, {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"$FFFFFFFF", -1}, {"0", 0}, {"00", 0},
    };
    // Leading spaces, a sign, and the "$", "x", "X" or "0x" hex prefixes are accepted. "$FFFFFFFF"
    // fills all 32 bits and reads as -1.
    for (const auto& c : cases)
        EXPECT_EQ(StrToInt(c.text), c.value) << "'" << c.text << "'";
}

TEST(StrToInt, RejectsEverythingElseWithTheTextInTheMessage)
{
    // These are rejected: a trailing space or letter, a leading tab, a bare prefix or sign, values
    // outside int32, and a point or exponent.
    for (const std::string text : {"", " ", "0A", "1 ", "12a", "-", "+", "$", "0x", "x", "2147483648",
                                   "-2147483649", "$100000000", "1.0", "$1G", "1e3", "\t1", "- 1", "SC"})
        expectError([&] { StrToInt(text); }, "'" + text + "' is not a valid integer value");
}

TEST(StrToFloat, AcceptsDecimalNumbersWithAPoint)
{
    const struct {
        std::string text;
        float value;
    } cases[] = {
        {"150", 150.0f}, {"150.5", 150.5f}, {"  120  ", 120.0f}, {"+1e2", 100.0f}, {"-2.5E-1", -0.25f},
        {".5", 0.5f}, {"5.", 5.0f}, {"0", 0.0f}, {"65535.9999", 65535.9999f}, {"1e-400", 0.0f},
        {"0.0000000000000000000000000000000000000000000000000001e-300", 0.0f},
        {"3.4e38", 3.4e38f},
    };
    // Spaces on both sides and exponents are accepted, and an underflow such as "1e-400" reads as
    // 0. "3.4e38" fits below the float maximum of about 3.4028e38.
    for (const auto& c : cases)
        EXPECT_EQ(StrToFloat(c.text), c.value) << "'" << c.text << "'";
}

TEST(StrToFloat, RejectsEverythingElseWithTheTextInTheMessage)
{
    // Overflow past the float range ("3.5e38", "1e400") is rejected, as are inf, nan, hex floats
    // and any trailing text.
    for (const std::string text : {"", "   ", "1,5", "abc", "1e", "1e+", "inf", "nan", "0x10", "1.2.3",
                                   "--1", "\t1", ".", "e5", "1 2", "1e400", "3.5e38", "120bpm"})
        expectError([&] { StrToFloat(text); }, "'" + text + "' is not a valid floating point value");
}

// A locale whose decimal separator is a comma must not change the reading.
struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

TEST(StrToFloat, IgnoresTheUsersLocale)
{
    // std::locale::global returns the locale it replaces, so previous can be put back. The new
    // locale owns the CommaPunct facet.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    const float value = StrToFloat("150.5");
    // The lambda catches the Error itself, so the restore below is always reached before any check
    // runs.
    const bool commaRejected = [] {
        try {
            StrToFloat("150,5");
            return false;
        } catch (const Error&) {
            return true;
        }
    }();
    std::locale::global(previous);
    EXPECT_EQ(value, 150.5f);
    EXPECT_TRUE(commaRejected);
}

// The non-throwing forms agree with the throwing ones on every text: the
// same value, or nullopt where those throw.
TEST(TryParsers, AgreeWithTheThrowingFormsWithoutThrowing)
{
    // "150" read as hex is 0x150 = 336, and "1e400" read as hex is 0x1E400 = 124928. "FFFFFFFF" is
    // only valid as hex, where it wraps to -1. "2147483648" is too large for int32 but reads as a
    // float.
    const struct {
        std::string text;
        std::optional<std::int32_t> integer;
        std::optional<std::int32_t> hex;
        std::optional<float> real;
    } cases[] = {
        {"150", 150, 0x150, 150.0f},
        {"  12", 12, std::nullopt, 12.0f},
        {"-1", -1, std::nullopt, -1.0f},
        {"+5", 5, std::nullopt, 5.0f},
        {"7F", std::nullopt, 127, std::nullopt},
        {"ff", std::nullopt, 255, std::nullopt},
        {"$1F", 31, std::nullopt, std::nullopt},
        {"0x10", 16, std::nullopt, std::nullopt},
        {"FFFFFFFF", std::nullopt, -1, std::nullopt},
        {"100000000", 100000000, std::nullopt, 1e8f},
        {"2147483648", std::nullopt, std::nullopt, 2147483648.0f},
        {"-2147483648", std::numeric_limits<std::int32_t>::min(), std::nullopt, -2147483648.0f},
        {"150.5", std::nullopt, std::nullopt, 150.5f},
        {"1e-400", std::nullopt, std::nullopt, 0.0f},
        {"1e400", std::nullopt, 0x1E400, std::nullopt},
        {"", std::nullopt, std::nullopt, std::nullopt},
        {" ", std::nullopt, std::nullopt, std::nullopt},
        {"1,5", std::nullopt, std::nullopt, std::nullopt},
        {"inf", std::nullopt, std::nullopt, std::nullopt},
        {"SC", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.text + "'");
        EXPECT_EQ(TryStrToInt(c.text), c.integer);
        EXPECT_EQ(TryHexToInt(c.text), c.hex);
        EXPECT_EQ(TryStrToFloat(c.text), c.real);
        // Only Error counts as a failure to parse; any other exception escapes the test.
        const auto throwsError = [](auto parse) {
            try {
                parse();
                return false;
            } catch (const Error&) {
                return true;
            }
        };
        if (c.integer)
            EXPECT_EQ(StrToInt(c.text), *c.integer);
        else
            EXPECT_TRUE(throwsError([&] { StrToInt(c.text); }));
        if (c.hex)
            EXPECT_EQ(HexToInt(c.text), *c.hex);
        else
            EXPECT_TRUE(throwsError([&] { HexToInt(c.text); }));
        if (c.real)
            EXPECT_EQ(StrToFloat(c.text), *c.real);
        else
            EXPECT_TRUE(throwsError([&] { StrToFloat(c.text); }));
    }
}

TEST(RoundHalfEven, SendsHalvesToTheEvenNeighbour)
{
    const struct {
        double value, rounded;
    } cases[] = {
        {0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {20.5, 20}, {21.5, 22}, {-0.5, 0}, {-1.5, -2}, {-2.5, -2},
        {1.4999, 1}, {1.5001, 2}, {-1.4, -1}, {7, 7},
    };
    // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. -0.5 gives a zero, which
    // compares equal to 0.
    for (const auto& c : cases)
        EXPECT_EQ(RoundHalfEven(c.value), c.rounded) << c.value;
}

} // namespace
} // namespace tarnwell

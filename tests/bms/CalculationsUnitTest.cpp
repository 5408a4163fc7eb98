#include "bms/CalculationsUnit.h"
#include "core/Error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <locale>
#include <string>

namespace tarnwell {
namespace {

// Expects text to be rejected with exactly this message.
template <typename F>
void expectError(F&& f, const std::string& message)
{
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
    for (const auto& c : cases)
        EXPECT_EQ(StrToInt(c.text), c.value) << "'" << c.text << "'";
}

TEST(StrToInt, RejectsEverythingElseWithTheTextInTheMessage)
{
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
    for (const auto& c : cases)
        EXPECT_EQ(StrToFloat(c.text), c.value) << "'" << c.text << "'";
}

TEST(StrToFloat, RejectsEverythingElseWithTheTextInTheMessage)
{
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
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    const float value = StrToFloat("150.5");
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

TEST(RoundHalfEven, SendsHalvesToTheEvenNeighbour)
{
    const struct {
        double value, rounded;
    } cases[] = {
        {0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {20.5, 20}, {21.5, 22}, {-0.5, 0}, {-1.5, -2}, {-2.5, -2},
        {1.4999, 1}, {1.5001, 2}, {-1.4, -1}, {7, 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RoundHalfEven(c.value), c.rounded) << c.value;
}

} // namespace
} // namespace tarnwell

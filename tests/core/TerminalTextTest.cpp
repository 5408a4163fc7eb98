// Chart text on its way to a terminal: controls escaped, all else kept.
#include "core/TerminalText.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwell {
namespace {

TEST(TerminalText, ControlsAreEscapedAndEverythingElseKept)
{
    const struct {
        std::string text, shown;
    } cases[] = {
        {"Plain title", "Plain title"},
        {"東京の夜 - アーティスト", "東京の夜 - アーティスト"},
        {"sounds\\kick.wav", "sounds\\kick.wav"}, // BMS paths keep their backslashes
        {"\x1b]0;Owned\a\x1b[31mRed", "\\x1b]0;Owned\\x07\\x1b[31mRed"},
        {std::string("A\0B", 3), "A\\x00B"},
        {"Tab\tCR\rLF\nDEL\x7F", "Tab\\x09CR\\x0dLF\\x0aDEL\\x7f"},
        {"C1 \xC2\x9B" "2J \xC2\x85 \xC2\x80", "C1 \\x9b2J \\x85 \\x80"},
        {"No C1 \xC2\xA0\xC2\xBF", "No C1 \xC2\xA0\xC2\xBF"}, // U+00A0 and U+00BF are characters
        // Not UTF-8 (Shift_JIS "ﾂ" then "あ"): C2 and 82 are not one character, the bytes stay.
        {"\xC2\x82\xA0", "\xC2\x82\xA0"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TerminalText(c.text), c.shown) << c.shown;
    // The conversion's log keeps a chart's tabs, and escapes the rest.
    EXPECT_EQ(TerminalText("Cymbals\tCrash\x1b[2J.wav", true), "Cymbals\tCrash\\x1b[2J.wav");
}

} // namespace
} // namespace tarnwell

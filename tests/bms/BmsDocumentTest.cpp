#include "bms/BmsDocument.h"
#include "core/Error.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwell {
namespace {

// "テスト" in Shift_JIS and "갵" in CP949: second bytes that are ASCII letters.
const std::string ShiftJisTest = "\x83\x65\x83\x58\x83\x67";
const std::string Cp949Letter = "\x81\x61";

TEST(BmsDocument, KeepsTheChartsOwnBytes)
{
    test::TempDir dir;
    const auto path = dir / "chart.bms";
    test::writeText(path, "\xEF\xBB\xBF#TITLE " + ShiftJisTest + " " + Cp949Letter + "\r\n"
                              "#WAV01 " + ShiftJisTest + ".ogg\r\n"
                              "#wav0z " + Cp949Letter + "/kick.Ogg  \r\n"
                              "#ARTIST first\r\n#artist second\r\n");
    const BmsDocument document = BmsDocument::Read(path.string());
    EXPECT_EQ(document.header("TITLE"), ShiftJisTest + " " + Cp949Letter);
    EXPECT_EQ(document.header("title"), ShiftJisTest + " " + Cp949Letter);
    EXPECT_EQ(document.header("ARTIST"), "second");
    EXPECT_FALSE(document.header("GENRE"));
    EXPECT_EQ(document.definitions().wav[1], ShiftJisTest + ".ogg");
    EXPECT_EQ(document.definitions().wav[35], Cp949Letter + "/kick.Ogg");
    EXPECT_EQ(document.lines()[2].name, "wav0z");
}

TEST(BmsDocument, ReadsTablesControlAndChannelLinesInFileOrder)
{
    const BmsDocument document = BmsDocument::FromBytes(
        "*comment\n#BPM 150\n#BPM01 75.5\n#EXBPM02 300\n#STOP0A 96\n#LNOBJ zz\n#LNTYPE 1\n\n"
        "#RANDOM 2\n#IF 1\n#00111:0101\n#ELSE\n#002sc:01\n#ENDIF\n#ENDRANDOM\n#0030:1\n#00402:0.75");
    const auto& d = document.definitions();
    EXPECT_EQ(d.baseTempo, "150");
    EXPECT_EQ(d.tempo[1], "75.5");
    EXPECT_EQ(d.tempo[2], "300");
    EXPECT_EQ(d.stop[10], "96");
    ASSERT_EQ(d.longNoteObjects.size(), 1u);
    EXPECT_EQ(d.longNoteObjects[0], 1295);
    EXPECT_EQ(d.longNoteType, "1");

    const auto& lines = document.lines();
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(lines[6].kind, BmsLineKind::Control);
    EXPECT_EQ(lines[6].control, BmsControl::Random);
    EXPECT_EQ(lines[6].value, "2");
    EXPECT_EQ(lines[6].number, 9);
    EXPECT_EQ(lines[7].control, BmsControl::If);
    EXPECT_EQ(lines[8].kind, BmsLineKind::Channel);
    EXPECT_EQ(lines[8].measure, 1);
    EXPECT_EQ(lines[8].channelNumber(), 11);
    EXPECT_EQ(lines[8].value, "0101");
    EXPECT_EQ(lines[8].number, 11);
    EXPECT_EQ(lines[9].control, BmsControl::Else);
    EXPECT_EQ(std::string(lines[10].channel.data(), 2), "SC");
    EXPECT_EQ(lines[10].channelNumber(), -1);
    EXPECT_EQ(lines[11].control, BmsControl::EndIf);
    EXPECT_EQ(lines[12].control, BmsControl::EndRandom);
    EXPECT_EQ(lines[13].kind, BmsLineKind::Channel);
    EXPECT_EQ(lines[13].measure, -1); // not "#mmmcc:"
    EXPECT_EQ(lines[14].value, "0.75");
    EXPECT_EQ(lines[14].number, 17);
}

// Large charts are read through a private mapping of the file in which the
// CRs are dropped: the lines are those of a copy, and the file stays as it is.
TEST(BmsDocument, ALargeChartReadsAsACopyWouldAndStaysUnchanged)
{
    std::string text = "#TITLE big\r\n#BPM 150\r\n#WAV01 kick.ogg\r\n";
    for (int measure = 0; text.size() < (std::size_t{1} << 19); measure = (measure + 1) % 1000)
        text += "#" + std::string(3 - std::to_string(measure).size(), '0') + std::to_string(measure)
              + "11:01\r0002" + std::string(200, '0') + "\r\n";
    test::TempDir dir;
    const auto path = dir / "big.bms";
    test::writeText(path, text);

    const BmsDocument read = BmsDocument::Read(path.string());
    const BmsDocument copied = BmsDocument::FromBytes(text);
    EXPECT_EQ(read.size(), text.size());
    ASSERT_EQ(read.lines().size(), copied.lines().size());
    for (std::size_t i = 0; i < read.lines().size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i));
        EXPECT_EQ(read.lines()[i].number, copied.lines()[i].number);
        EXPECT_EQ(read.lines()[i].measure, copied.lines()[i].measure);
        EXPECT_EQ(read.lines()[i].value, copied.lines()[i].value);
    }
    EXPECT_EQ(read.lines().back().value, "010002" + std::string(200, '0'));
    EXPECT_EQ(read.header("TITLE"), "big");
    EXPECT_EQ(test::readText(path), text);
}

// A document keeps a few bytes for each line and reads its name and value
// again from the text: lines far apart, long ones, numbers that jump, more
// lines than one stride of the kept places, and a last line without a line
// end all read back, in order and by their place.
TEST(BmsDocument, LinesOfEveryShapeReadBackInOrderAndByPlace)
{
    struct Expected {
        std::int64_t number;
        std::string name; // empty for a channel line
        std::string value;
    };
    std::vector<Expected> expected;
    std::string text;
    std::int64_t number = 0;
    const auto add = [&](std::string name, std::string value, std::string end = "\r\n") {
        text += (name.empty() ? "#00111:" : "#" + name + " ") + value + end;
        expected.push_back({++number, name, value});
    };
    const auto skip = [&](int lines, const std::string& line) {
        for (int i = 0; i < lines; ++i)
            text += line + "\n";
        number += lines;
    };
    add("TITLE", "first");
    for (const int gap : {0, 1, 2, 3, 4, 200, 20000}) {
        skip(gap, "");
        add("", "01");
    }
    skip(1, "*" + std::string(20000, 'x')); // 20,000 bytes between two lines
    add("ARTIST", std::string(300, 'a'));
    add("", std::string(40000, '1'));
    add("WAV0Z", "kick.ogg");
    for (int i = 0; i < 150; ++i)
        add(i % 2 ? "" : "GENRE", i % 2 ? "0101" : std::to_string(i));
    add("PLAYER", "1", "");

    for (const bool mapped : {false, true}) {
        SCOPED_TRACE(mapped ? "mapped file" : "bytes");
        test::TempDir dir;
        const auto path = dir / "shapes.bms";
        test::writeText(path, text + std::string(mapped ? 1 << 18 : 0, ' ')); // the mapped size
        const BmsDocument document = mapped ? BmsDocument::Read(path.string()) : BmsDocument::FromBytes(text);
        const BmsLines lines = document.lines();
        ASSERT_EQ(lines.size(), expected.size());
        std::size_t i = 0;
        for (const BmsLine& line : lines) {
            SCOPED_TRACE("line " + std::to_string(expected[i].number));
            for (const BmsLine& read : {line, lines[i]}) {
                EXPECT_EQ(read.number, expected[i].number);
                EXPECT_EQ(read.kind, expected[i].name.empty() ? BmsLineKind::Channel : BmsLineKind::Header);
                EXPECT_EQ(read.name, expected[i].name);
                EXPECT_EQ(read.value, expected[i].value);
            }
            ++i;
        }
        EXPECT_EQ(lines[2].number, 4); // after one blank line
        EXPECT_EQ(lines.back().value, "1");
        EXPECT_EQ(document.header("GENRE"), "148");
        EXPECT_EQ(document.definitions().wav[35], "kick.ogg");
        EXPECT_EQ(lines[expected.size() - 152].code, 35);
    }
}

// An empty entry of an archive comes as a view that holds no pointer at all
// (found by fuzz_plan_song under UndefinedBehaviorSanitizer).
TEST(BmsDocument, NoBytesAtAllReadAsAnEmptyChart)
{
    const BmsDocument document = BmsDocument::FromBytes(std::string_view(), "empty.bms");
    EXPECT_TRUE(document.lines().empty());
}

TEST(BmsDocument, MissingFileIsAnError)
{
    test::TempDir dir;
    EXPECT_THROW(BmsDocument::Read((dir / "none.bms").string()), Error);
}

} // namespace
} // namespace tarnwell

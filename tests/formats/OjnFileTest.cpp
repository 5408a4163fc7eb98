// The OJN file as a conversion writes it, checked byte for byte.
#include "formats/OjnNotes.h"
#include "convert/ConversionRun.h"
#include "core/Error.h"
#include "core/LittleEndian.h"
#include "core/TextEncoding.h"
#include "formats/OjnReader.h"
#include "formats/OjnWriter.h"
#include "support/TestFiles.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace tarnwell {
namespace {

using test::TempDir;
using Bytes = std::vector<std::uint8_t>;

// Expected bytes, written out field by field.
struct ByteWriter {
    Bytes bytes;
    ByteWriter& i32(std::int32_t v) { return put(v); }
    ByteWriter& i16(std::int16_t v) { return put(v); }
    ByteWriter& f32(float v) { return put(v); }
    ByteWriter& u32(std::uint32_t v) { return put(v); }
    ByteWriter& u8(std::uint8_t v) { return put(v); }
    ByteWriter& text(const std::string& s, std::size_t field)
    {
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.insert(bytes.end(), field - s.size(), 0);
        return *this;
    }
    ByteWriter& zeros(std::size_t n) { bytes.insert(bytes.end(), n, 0); return *this; }
    template <typename T>
    ByteWriter& put(T v)
    {
        appendLittleEndian(bytes, v);
        return *this;
    }
};

// Four packages, 56 bytes; tempo 150, a change to 120 at measure 2, one
// long note across measures 2 and 3 (channel 51 goes to lane channel 3
// with the start-up key map).
const char* SmallChart = "#TITLE small\n"
                         "#BPM 150\n"
                         "#00111:0100\n"
                         "#00203:78\n"
                         "#00251:0200\n"
                         "#00351:02\n";
constexpr std::int32_t SmallChartLength = 56;

ConversionJob jobIn(const TempDir& dir)
{
    ConversionJob job;
    job.outputFolder = dir.path().string();
    DefaultValues(job, dir.path().string());
    return job;
}

Bytes convert(const ConversionJob& job, std::vector<std::string>* lines = nullptr)
{
    VectorLogSink log;
    const ConversionResult result = RunConversion(job, log);
    EXPECT_FALSE(result.stopped) << result.stopMessage;
    EXPECT_FALSE(result.ojnFailed) << result.ojnError;
    if (lines)
        *lines = log.lines;
    return test::readFile(result.ojnPath);
}

OjnHeader headerOf(const Bytes& file)
{
    OjnHeader header;
    EXPECT_GE(file.size(), sizeof header);
    std::memcpy(&header, file.data(), sizeof header);
    return header;
}

TEST(OjnFile, SmallChartByteForByte)
{
    TempDir dir;
    test::writeText(dir / "nx.bms", SmallChart);
    ConversionJob job = jobIn(dir);
    job.songId = "0042";
    job.genre = 3;
    job.levels = {"1", "12", "123"};
    job.title = "Demo";
    job.artist = "Me";
    job.chartPaths[NX] = (dir / "nx.bms").string();

    ByteWriter expected;
    expected.i32(42).text("ojn", 4).f32(2.9f).i32(3).f32(150.0f)
        .i16(1).i16(12).i16(123).i16(0)
        .i32(0).i32(3).i32(0)           // eventCount
        .i32(0).i32(3).i32(0)           // noteCount
        .i32(0).i32(3).i32(0)           // lastMeasure
        .i32(0).i32(4).i32(0)           // packageCount
        .i16(29).i16(42).zeros(19).u8(1)
        .i32(0)                         // previewSize
        .f32(0.0f)                      // version
        .text("Demo", 64).text("Me", 32).text("", 32).text("o2ma0042.ojm", 32)
        .i32(0)                         // loadingSize
        .i32(0).i32(8).i32(0)           // durationSeconds: 3.2 s + 2 s, rounded, + 3
        .i32(300).i32(300).i32(356)     // noteOffset
        .i32(356);                      // pictureOffset
    ASSERT_EQ(expected.bytes.size(), 300u);
    expected.i32(1).i16(3).i16(2).u32(0x00000001).u32(0) // measure 1, lane channel 3, note at cell 0
        .i32(2).i16(1).i16(1).f32(120.0f)                  // measure 2, tempo 120
        .i32(2).i16(3).i16(2).u32(0x02000002).u32(0)       // long-note start
        .i32(3).i16(3).i16(1).u32(0x03000002);             // long-note end
    ASSERT_EQ(expected.bytes.size(), 300u + SmallChartLength);

    EXPECT_EQ(convert(job), expected.bytes);
    EXPECT_TRUE(std::filesystem::exists(dir / "o2ma0042.ojn"));
    EXPECT_TRUE(std::filesystem::exists(dir / "o2ma0042.ojm"));
}

TEST(OjnFile, DefaultFormatAndVersionBytes)
{
    TempDir dir;
    const Bytes file = convert(jobIn(dir));
    ASSERT_EQ(file.size(), 300u);
    EXPECT_EQ(Bytes(file.begin() + 8, file.begin() + 12), (Bytes{0x9A, 0x99, 0x39, 0x40}));
    EXPECT_EQ(Bytes(file.begin() + 104, file.begin() + 108), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(Bytes(file.begin() + 80, file.begin() + 100), [] { Bytes b(20, 0); b[19] = 1; return b; }());
    const OjnHeader header = headerOf(file);
    EXPECT_EQ(header.songId.get(), 100);
    EXPECT_EQ(header.genre.get(), 10);
    EXPECT_EQ(header.bpm.get(), 0.0f);
    for (int d = 0; d < 3; ++d) {
        EXPECT_EQ(header.noteOffset[d].get(), 300);
        EXPECT_EQ(header.noteCount[d].get(), 0);
        EXPECT_EQ(header.durationSeconds[d].get(), 0);
    }
    EXPECT_EQ(header.pictureOffset.get(), 300);
}

struct OffsetCase {
    const char* name;
    std::array<bool, 3> present;
    std::array<std::int32_t, 4> offsets; // EX, NX, HX, picture
};

class OjnOffsets : public testing::TestWithParam<OffsetCase> {};

TEST_P(OjnOffsets, MissingDifficultiesShareTheNextOffset)
{
    const OffsetCase& c = GetParam();
    TempDir dir;
    test::writeText(dir / "chart.bms", SmallChart);
    ConversionJob job = jobIn(dir);
    for (int d = 0; d < 3; ++d)
        if (c.present[d])
            job.chartPaths[d] = (dir / "chart.bms").string();
    const Bytes bytes = convert(job);
    const OjnFile file = ParseOjn(bytes, "test");
    for (int d = 0; d < 3; ++d) {
        EXPECT_EQ(file.header.noteOffset[d].get(), c.offsets[d]) << "difficulty " << d;
        EXPECT_EQ(file.packages[d].size(), c.present[d] ? 4u : 0u);
        EXPECT_EQ(file.header.packageCount[d].get(), c.present[d] ? 4 : 0);
    }
    EXPECT_EQ(file.header.pictureOffset.get(), c.offsets[3]);
    EXPECT_EQ(bytes.size(), static_cast<std::size_t>(c.offsets[3]));
}

INSTANTIATE_TEST_SUITE_P(, OjnOffsets, testing::Values(
    OffsetCase{"OnlyEx", {true, false, false}, {300, 356, 356, 356}},
    OffsetCase{"OnlyNx", {false, true, false}, {300, 300, 356, 356}},
    OffsetCase{"OnlyHx", {false, false, true}, {300, 300, 300, 356}},
    OffsetCase{"ExAndHx", {true, false, true}, {300, 356, 356, 412}},
    OffsetCase{"All", {true, true, true}, {300, 356, 412, 468}}),
    test::CaseName());

struct PictureCase {
    const char* name;
    Bytes loading, preview;
};

class OjnPictures : public testing::TestWithParam<PictureCase> {};

TEST_P(OjnPictures, WrittenUnchangedAfterTheNotesWithTheirSizes)
{
    const PictureCase& c = GetParam();
    TempDir dir;
    test::writeText(dir / "hx.bms", SmallChart);
    ConversionJob job = jobIn(dir);
    job.chartPaths[HX] = (dir / "hx.bms").string();
    if (!c.loading.empty()) {
        test::writeFile(dir / "loading.jpg", c.loading);
        job.loadingPicture = LoadPicture((dir / "loading.jpg").string());
    }
    if (!c.preview.empty()) {
        test::writeFile(dir / "preview.bmp", c.preview);
        job.previewPicture = LoadPicture((dir / "preview.bmp").string());
    }
    const Bytes file = convert(job);
    const OjnHeader header = headerOf(file);
    const std::size_t pictures = 300 + SmallChartLength;
    EXPECT_EQ(header.pictureOffset.get(), static_cast<std::int32_t>(pictures));
    EXPECT_EQ(header.loadingSize.get(), static_cast<std::int32_t>(c.loading.size()));
    EXPECT_EQ(header.previewSize.get(), static_cast<std::int32_t>(c.preview.size()));
    Bytes tail = c.loading;
    tail.insert(tail.end(), c.preview.begin(), c.preview.end());
    ASSERT_EQ(file.size(), pictures + tail.size());
    EXPECT_EQ(Bytes(file.begin() + static_cast<std::ptrdiff_t>(pictures), file.end()), tail);
}

INSTANTIATE_TEST_SUITE_P(, OjnPictures, testing::Values(
    PictureCase{"None", {}, {}},
    PictureCase{"PreviewOnly", {}, {'B', 'M', 1, 2, 3}},
    PictureCase{"LoadingOnly", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0xD9}, {}},
    PictureCase{"Both", {0xFF, 0xD8, 0xFF, 0xD9}, {'B', 'M', 0, 0, 7, 8, 9}}),
    test::CaseName());

TEST(OjnFile, PictureWhoseBytesDisagreeWithItsRecordedSizeStopsTheRun)
{
    TempDir dir;
    ConversionJob job = jobIn(dir);
    job.previewPicture = {(dir / "p.bmp").string(), 10, Bytes(4, 0)};
    VectorLogSink log;
    const ConversionResult result = RunConversion(job, log);
    EXPECT_TRUE(result.stopped);
    EXPECT_NE(result.stopMessage.find("p.bmp"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

struct TextCase {
    const char* name;
    std::string encoding;
    std::string title;          // UTF-8 as typed
    Bytes expectedField;        // the first bytes of the 64-byte field; the rest zero
    bool warned;
};

class OjnTitleText : public testing::TestWithParam<TextCase> {};

TEST_P(OjnTitleText, EncodedAndCutAtACharacterBoundary)
{
    const TextCase& c = GetParam();
    TempDir dir;
    ConversionJob job = jobIn(dir);
    job.textEncoding = c.encoding;
    job.title = c.title;
    std::vector<std::string> lines;
    const OjnHeader header = headerOf(convert(job, &lines));
    Bytes field(64, 0);
    std::copy(c.expectedField.begin(), c.expectedField.end(), field.begin());
    EXPECT_EQ(Bytes(header.title.begin(), header.title.end()), field);
    const std::string warning = "  Warning: The title has characters that " + c.encoding
        + " cannot hold; they were written as \"?\".";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), warning), c.warned ? 1 : 0);
}

Bytes repeated(const Bytes& unit, std::size_t times)
{
    Bytes out;
    for (std::size_t i = 0; i < times; ++i)
        out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

std::string repeatedText(const std::string& unit, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += unit;
    return out;
}

INSTANTIATE_TEST_SUITE_P(, OjnTitleText, testing::Values(
    TextCase{"Empty", "CP949", "", {}, false},
    TextCase{"SeventyCharactersKeepSixtyThree", "CP949", std::string(70, 'x'), Bytes(63, 'x'), false},
    // 2 bytes each: 31 characters fill 62 bytes, the 32nd would pass 63.
    TextCase{"KoreanCutBeforeASplitCharacter", "CP949", repeatedText("\xEA\xB0\x80", 40),
             repeated({0xB0, 0xA1}, 31), false},
    TextCase{"Utf8ThreeByteCharacters", "UTF-8", repeatedText("\xE3\x81\x82", 30),
             repeated({0xE3, 0x81, 0x82}, 21), false},
    TextCase{"ShiftJis", "Shift_JIS", "\xE3\x81\x82" "A", {0x82, 0xA0, 'A'}, false},
    TextCase{"Windows1252", "Windows-1252", "Caf\xC3\xA9", {'C', 'a', 'f', 0xE9}, false},
    TextCase{"UnholdableBecomesQuestionMark", "CP949", "a\xF0\x9F\x98\x80" "b", {'a', '?', 'b'}, true},
    TextCase{"HangulIn1252", "Windows-1252", "\xEA\xB0\x80!", {'?', '!'}, true},
    TextCase{"ZeroCharacterEndsTheText", "CP949", std::string("ab\0cd", 5), {'a', 'b'}, false}),
    test::CaseName());

TEST(OjnFile, ArtistAndEditorWarningsNameTheirField)
{
    TempDir dir;
    ConversionJob job = jobIn(dir);
    job.textEncoding = "Windows-1252";
    job.artist = "\xEA\xB0\x80\xEA\xB0\x80";
    job.editor = std::string(40, 'e');
    std::vector<std::string> lines;
    const OjnHeader header = headerOf(convert(job, &lines));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(header.artist.data())), "??");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(header.editor.data())), std::string(31, 'e'));
    EXPECT_EQ(header.editor[31], 0);
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "  Warning: The artist has characters that Windows-1252 cannot hold; they were written as \"?\"."),
              1);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("Warning") != std::string::npos; }), 1);
}

TEST(OjnFile, SongIdTextNamesTheFilesAndItsValueTheHeader)
{
    TempDir dir;
    ConversionJob job = jobIn(dir);
    job.songId = "007";
    convert(job);
    const OjnHeader header = headerOf(test::readFile(dir / "o2ma007.ojn"));
    EXPECT_EQ(header.songId.get(), 7);
    EXPECT_EQ(header.extraSongId.get(), 7);
    EXPECT_STREQ(reinterpret_cast<const char*>(header.sampleFile.data()), "o2ma007.ojm");
    EXPECT_TRUE(std::filesystem::exists(dir / "o2ma007.ojm"));
}

// ParseOjn (which copies every package) and ViewOjn (which reads in place,
// for inspect and the chart picture) refuse the same files with the same
// words.
TEST(OjnReader, RejectsWhatIsNoOjnFile)
{
    Bytes valid = ByteWriter().i32(1).text("ojn", 4).zeros(276).i32(300).i32(300).i32(300).i32(300).bytes;
    ASSERT_EQ(valid.size(), 300u);
    EXPECT_NO_THROW(ParseOjn(valid, "x"));
    EXPECT_NO_THROW(ViewOjn(valid, "x"));

    Bytes badSignature = valid;
    badSignature[4] = 'O';
    Bytes pastEnd = valid;
    pastEnd[296] = 0x2D; // picture offset 301 in a 300-byte file
    Bytes cutPackage = valid;
    cutPackage[292] = 0x34; // HX at 308, picture offset 320: a 12-byte HX section
    cutPackage[296] = 0x40;
    cutPackage.insert(cutPackage.end(), 8, 0); // (NX: one empty package)
    cutPackage.insert(cutPackage.end(), {1, 0, 0, 0, 2, 0, 5, 0, 1, 0, 0, 0}); // announcing 5 cells, holding 1
    Bytes cutHead = valid;
    cutHead[288] = 0x30; // NX at 304: EX is 4 bytes, less than a package head
    cutHead[292] = 0x30;
    cutHead[296] = 0x30;
    cutHead.insert(cutHead.end(), 4, 0);
    const std::string prefix = "\"x\" is not an OJN file: ";
    const struct {
        const char* name;
        Bytes bytes;
        std::string error;
    } cases[] = {
        {"short", Bytes(299, 0), prefix + "it is shorter than the 300-byte header."},
        {"signature", badSignature, prefix + "the signature \"ojn\" is missing."},
        {"offset past the end", pastEnd, prefix + "its note section offsets are out of order or past its end."},
        {"cells past the section", cutPackage,
         prefix + "in the HX note section: The note package at byte 0 has 5 cells, more than its section holds."},
        {"head past the section", cutHead, prefix + "in the EX note section: A note package header at byte 0 is cut off."},
    };
    const auto errorOf = [](const auto& read) -> std::string {
        try {
            read();
        } catch (const Error& error) {
            return error.what();
        }
        return "no error";
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf([&] { ParseOjn(c.bytes, "x"); }), c.error) << c.name;
        EXPECT_EQ(errorOf([&] { ViewOjn(c.bytes, "x"); }), c.error) << c.name;
    }
}

} // namespace
} // namespace tarnwell

// The end-of-run table and the report file of a library run.
#include "library/LibraryReport.h"

#include "core/Error.h"
#include "support/TestFiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sstream>

namespace tarnwell {
namespace {

using test::TempDir;
using Result = LibrarySongReport::Result;

// One row of each kind: a plain song, a wide (CJK) title whose song had
// samples left out, a failure before an ID was given (named by its source),
// titles and artists past their column's width, a vanished song.
std::vector<LibrarySongReport> sampleRows()
{
    return {
        {"/music/Song A", 100, "Song A", "Someone", {3, 7, 12}, {512, 843, 1204}, 120, 3, 0, 0, 0, Result::Converted, "", {}},
        {"/music/Tokyo", 101, "東京の夜", "アーティスト", {1, 5, 10}, {80, 300, 999}, 2000, 0, 2, 7, 4, Result::Unchanged, "", {}},
        {"Downloads/BMS packs/Pack.zip/Song B", 0, "", "", {}, {}, 0, 0, 0, 0, 1, Result::Failed, "The archive is damaged", {}},
        {"/music/Long", 102, "An extraordinarily long title that goes on (Extended Mix)", "장문의 아티스트 이름이 아주 길다",
         {1, 2, 3}, {1, 2, 3}, 1, 1, 1, 0, 0, Result::Converted, "", {}},
        {"/music/Old", 90, "Old", "Gone", {}, {}, 0, 0, 0, 0, 0, Result::Vanished, "", {}},
    };
}

TEST(LibraryTable, AlignsColumnsByDisplayWidthAndCutsLongTexts)
{
    std::ostringstream out;
    PrintLibraryTable(out, sampleRows());
    // Viewed in a terminal, every column starts at the same place: CJK
    // characters take two columns (the cut artist, 19 columns, gets one space);
    // a long source keeps its end.
    EXPECT_EQ(out.str(),
              " ID  Title                           Artist               Levels  Notes         Packed  Converted  Missing  Left out  Warnings  Result\n"
              "100  Song A                          Someone              3/7/12  512/843/1204     120          3        0         0         0  converted\n"
              "101  東京の夜                        アーティスト         1/5/10  80/300/999      2000          0        2         7         4  unchanged\n"
              "  -  …ads/BMS packs/Pack.zip/Song B                       -       -                  -          -        -         -         1  failed: The archive is damaged\n"
              "102  An extraordinarily long title…  장문의 아티스트 이…  1/2/3   1/2/3              1          1        1         0         0  converted\n"
              " 90  Old                             Gone                 -       -                  -          -        -         -         -  vanished\n");
}

// Control characters of a chart's text (a line break, a terminal's escape
// codes, C1 controls in UTF-8) are shown escaped: the row stays one line and
// the terminal is not told anything.
TEST(LibraryTable, ControlCharactersInATitleAreShownEscaped)
{
    std::ostringstream out;
    PrintLibraryTable(out, {{"/a", 100, "Two\nlines\x1b]0;x\a", "Tab\there\xC2\x9B", {1, 1, 1}, {1, 1, 1}, 0, 0, 0, 0,
                             0, Result::Converted, "", {}}});
    EXPECT_EQ(out.str(),
              " ID  Title                     Artist           Levels  Notes  Packed  Converted  Missing  Left out  Warnings  Result\n"
              "100  Two\\x0alines\\x1b]0;x\\x07  Tab\\x09here\\x9b  1/1/1   1/1/1       0          0        0         0         0  converted\n");
}

TEST(DisplayWidth, CountsTheColumnsATerminalGives)
{
    const struct {
        const char* text;
        std::size_t width;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"日本語", 6},            // CJK ideographs
        {"한국", 4},              // Hangul syllables
        {"ｱｲ", 2},                // halfwidth katakana
        {"ＡＢ", 4},              // fullwidth Latin
        {"e\xCC\x81", 1},         // e and a combining acute accent
        {"\xE2\x80\xA6", 1},      // "…"
        {"\xFF" "a", 2},          // a byte that is not UTF-8: one column
        {"\xF0\xA0\x80\x8B", 2},  // an ideograph beyond the first plane
    };
    for (const auto& c : cases)
        EXPECT_EQ(DisplayWidth(c.text), c.width) << c.text;
}

TEST(LibraryReportFile, JsonHoldsEverySongWithNullsForWhatIsNotKnown)
{
    TempDir dir;
    auto rows = sampleRows();
    rows[0].title = "Quote \" and\nbreak";
    WriteLibraryReport(dir / "report.json", rows);

    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(test::readText(dir / "report.json")));
    const QJsonArray songs = document.object().value("songs").toArray();
    ASSERT_EQ(songs.size(), 5);
    const QJsonObject first = songs[0].toObject();
    EXPECT_EQ(first.value("source").toString(), "/music/Song A");
    EXPECT_EQ(first.value("id").toInt(), 100);
    EXPECT_EQ(first.value("title").toString(), "Quote \" and\nbreak");
    EXPECT_EQ(first.value("levels").toArray(), (QJsonArray{3, 7, 12}));
    EXPECT_EQ(first.value("notes").toArray(), (QJsonArray{512, 843, 1204}));
    EXPECT_EQ(first.value("samplesPacked").toInt(), 120);
    EXPECT_EQ(first.value("samplesConverted").toInt(), 3);
    EXPECT_EQ(first.value("samplesMissing").toInt(), 0);
    EXPECT_EQ(first.value("samplesLeftOut").toInt(), 0);
    EXPECT_EQ(songs[1].toObject().value("samplesLeftOut").toInt(), 7);
    EXPECT_EQ(first.value("result").toString(), "converted");
    EXPECT_EQ(songs[1].toObject().value("title").toString(), QString::fromUtf8("東京の夜"));

    const QJsonObject failed = songs[2].toObject();
    EXPECT_TRUE(failed.value("id").isNull());
    EXPECT_TRUE(failed.value("levels").isNull());
    EXPECT_TRUE(failed.value("samplesPacked").isNull());
    EXPECT_TRUE(failed.value("samplesLeftOut").isNull());
    EXPECT_EQ(failed.value("warnings").toInt(), 1);
    EXPECT_EQ(failed.value("result").toString(), "failed");
    EXPECT_EQ(failed.value("reason").toString(), "The archive is damaged");

    const QJsonObject vanished = songs[4].toObject();
    EXPECT_EQ(vanished.value("id").toInt(), 90);
    EXPECT_EQ(vanished.value("title").toString(), "Old");
    EXPECT_TRUE(vanished.value("warnings").isNull());
    EXPECT_EQ(vanished.value("result").toString(), "vanished");
}

TEST(LibraryReportFile, CsvQuotesCommasQuotesAndLineBreaks)
{
    TempDir dir;
    const std::vector<LibrarySongReport> rows{
        {"/music/A, B", 100, "Say \"hi\"", "Line\nbreak", {1, 2, 3}, {4, 5, 6}, 7, 8, 9, 11, 10, Result::Converted, "", {}},
        {"Pack.zip/東方", 0, "", "", {}, {}, 0, 0, 0, 0, 0, Result::Failed, "The entry \"../x\" leads out of the archive", {}},
    };
    WriteLibraryReport(dir / "REPORT.CSV", rows);
    EXPECT_EQ(test::readText(dir / "REPORT.CSV"),
              "source,id,title,artist,levelEX,levelNX,levelHX,notesEX,notesNX,notesHX,"
              "samplesPacked,samplesConverted,samplesMissing,samplesLeftOut,warnings,result,reason\r\n"
              "\"/music/A, B\",100,\"Say \"\"hi\"\"\",\"Line\nbreak\",1,2,3,4,5,6,7,8,9,11,10,converted,\r\n"
              "Pack.zip/東方,,,,,,,,,,,,,,0,failed,\"The entry \"\"../x\"\" leads out of the archive\"\r\n");
    EXPECT_EQ(test::fileNames(dir.path()), std::vector<std::string>{"REPORT.CSV"});
}

TEST(LibraryReportFile, OtherNamesAndUnwritableFilesAreErrors)
{
    TempDir dir;
    const auto message = [](const std::filesystem::path& file) {
        try {
            WriteLibraryReport(file, sampleRows());
        } catch (const Error& error) {
            return std::string(error.what());
        }
        return std::string("no error");
    };
    for (const char* name : {"report.txt", "report", "report.json.bak", "csv"})
        EXPECT_EQ(message(dir / name), "The report must end in .json or .csv: \"" + (dir / name).string() + "\".");
    EXPECT_TRUE(test::fileNames(dir.path()).empty());
    EXPECT_NE(message(dir / "missing" / "report.csv").find("No such file or directory"), std::string::npos);
}

} // namespace
} // namespace tarnwell

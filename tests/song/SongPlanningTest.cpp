#include "song/ChartChoice.h"
#include "song/SongPictures.h"
#include "song/SongText.h"

#include "support/TestFiles.h"
#include "support/CaseName.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

#include <filesystem>

namespace tarnwell {
namespace {

using test::TempDir;
using test::writeText;

// ---- which chart plays which difficulty ------------------------------------

struct ChoiceCase {
    const char* name;
    std::vector<SongChartCandidate> charts;
    std::array<const char*, 3> chosen; // file names for EX, NX, HX
    std::array<bool, 3> borrowed;
    std::string describe() const { return name; }
};

SongChartCandidate chart(const char* file, int difficulty, int level, int notes, int keys = 7, int player = 1)
{
    SongChartCandidate c;
    c.path = file;
    c.difficulty = difficulty;
    c.playLevel = level;
    c.noteCount = notes;
    c.keyMode = keys;
    c.player = player;
    return c;
}

class ChooseDifficultiesTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseDifficultiesTest, PicksEasiestMiddleHardest)
{
    const ChoiceCase& c = GetParam();
    const SongChartChoice choice = ChooseDifficulties(c.charts);
    ASSERT_FALSE(choice.empty());
    for (int d = 0; d < 3; ++d) {
        EXPECT_EQ(c.charts[static_cast<std::size_t>(choice.chart[static_cast<std::size_t>(d)])].path.string(),
                  c.chosen[static_cast<std::size_t>(d)])
            << "difficulty " << d;
        EXPECT_EQ(choice.borrowed[static_cast<std::size_t>(d)], c.borrowed[static_cast<std::size_t>(d)]);
    }
    EXPECT_EQ(choice.logLines.size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChooseDifficultiesTest,
    ::testing::Values(
        ChoiceCase{"ByDifficultyThenLevelThenNotes",
                   {chart("h.bms", 3, 9, 900), chart("a.bms", 4, 2, 100), chart("n.bms", 2, 5, 500),
                    chart("b.bms", 1, 1, 200)},
                   {"b.bms", "n.bms", "a.bms"}, {false, false, false}},
        ChoiceCase{"LevelBreaksTies", {chart("x.bms", 0, 12, 10), chart("y.bms", 0, 3, 999), chart("z.bms", 0, 7, 1)},
                   {"y.bms", "z.bms", "x.bms"}, {false, false, false}},
        ChoiceCase{"FiveAndSevenKeysTogetherOverDouble",
                   {chart("5.bms", 1, 1, 10, 5), chart("14.bme", 1, 1, 10, 14, 3), chart("7.bme", 2, 5, 50)},
                   {"5.bms", "5.bms", "7.bme"}, {false, true, false}},
        ChoiceCase{"SevenKeysAloneWhenThreeOrMore",
                   {chart("5.bms", 1, 1, 10, 5), chart("7a.bme", 1, 2, 50), chart("7b.bme", 2, 5, 50),
                    chart("7c.bme", 3, 8, 50)},
                   {"7a.bme", "7b.bme", "7c.bme"}, {false, false, false}},
        ChoiceCase{"DoubleOnlyWhenNothingElse", {chart("dp.bme", 1, 1, 10, 14, 3)}, {"dp.bme", "dp.bme", "dp.bme"},
                   {false, true, true}},
        ChoiceCase{"TwoChartsNxBorrowsEx", {chart("hard.bms", 3, 9, 9), chart("easy.bms", 1, 1, 1)},
                   {"easy.bms", "easy.bms", "hard.bms"}, {false, true, false}},
        // A level of 0 (#PLAYLEVEL 0 or none) is unknown, not easy: the
        // chart goes among the others by its notes.
        ChoiceCase{"UnknownLevelWithTheMostNotesIsHardest",
                   {chart("beginner.bme", 0, 3, 300), chart("normal.bme", 0, 6, 600), chart("hyper.bme", 0, 9, 900),
                    chart("special.bme", 0, 0, 1392)},
                   {"beginner.bme", "normal.bme", "special.bme"}, {false, false, false}},
        ChoiceCase{"UnknownLevelBetweenByNotes",
                   {chart("a.bme", 0, 2, 200), chart("b.bme", 0, 8, 800), chart("u.bme", 0, 0, 500)},
                   {"a.bme", "u.bme", "b.bme"}, {false, false, false}},
        ChoiceCase{"UnknownLevelWithTheFewestNotesIsEasiest",
                   {chart("a.bme", 0, 2, 200), chart("b.bme", 0, 8, 800), chart("u.bme", 0, 0, 150)},
                   {"u.bme", "a.bme", "b.bme"}, {false, false, false}},
        ChoiceCase{"UnknownLevelIsPlacedByNotesWhateverItsDifficulty",
                   {chart("x.bme", 2, 5, 500), chart("y.bme", 3, 9, 900), chart("z.bme", 1, 0, 1000)},
                   {"x.bme", "y.bme", "z.bme"}, {false, false, false}},
        ChoiceCase{"UnknownLevelGoesAfterAKnownOneOfAsManyNotes",
                   {chart("k.bme", 0, 4, 400), chart("u.bme", 0, 0, 400)},
                   {"k.bme", "k.bme", "u.bme"}, {false, true, false}},
        ChoiceCase{"KnownLevelsOutOfNoteOrderKeepTheirOrder",
                   // By level b comes before a though it has more notes; u has
                   // more notes than one of the three and goes after the first.
                   {chart("a.bme", 0, 7, 300), chart("b.bme", 0, 5, 700), chart("c.bme", 0, 9, 900),
                    chart("u.bme", 0, 0, 500)},
                   {"b.bme", "u.bme", "c.bme"}, {false, false, false}},
        ChoiceCase{"EveryLevelUnknownByNotes",
                   {chart("p.bms", 0, 0, 700), chart("q.bms", 0, 0, 100), chart("r.bms", 0, 0, 400)},
                   {"q.bms", "r.bms", "p.bms"}, {false, false, false}},
        ChoiceCase{"TwoUnknownAmongKnown",
                   {chart("k1.bme", 0, 1, 100), chart("k2.bme", 0, 10, 1000), chart("u1.bme", 0, 0, 600),
                    chart("u2.bme", 0, 0, 50), chart("k3.bme", 0, 5, 500)},
                   {"u2.bme", "k3.bme", "k2.bme"}, {false, false, false}}),
    test::CaseName());

TEST(ChooseDifficulties, LogNamesChartAndReason)
{
    const auto choice = ChooseDifficulties({chart("only.bms", 2, 4, 321)});
    EXPECT_EQ(choice.logLines[0],
              LogLine::plain("  - EX chart: \"only.bms\" (#DIFFICULTY 2, level 4, 321 notes, 7 keys), the easiest of 1 "
                             "single-play chart."));
    EXPECT_EQ(choice.logLines[1], LogLine::plain("  - NX plays the notes of the EX chart \"only.bms\": the song has 1 chart."));
    EXPECT_TRUE(ChooseDifficulties({}).empty());
    EXPECT_EQ(ChooseDifficulties({chart("unrated.bml", 0, 0, 12, 5)}).logLines[0],
              LogLine::plain("  - EX chart: \"unrated.bml\" (#DIFFICULTY none, level unknown, 12 notes, 5 keys), the "
                             "easiest of 1 single-play chart."));
}

// ---- song information from headers -----------------------------------------

TEST(SongText, TitleIsWhatTheChartsShare)
{
    const struct {
        std::vector<std::string> titles;
        std::string song;
    } cases[] = {
        {{"\xE5\x87\x8B\xE8\x8A\xB1 [7key Beginner]", "\xE5\x87\x8B\xE8\x8A\xB1 [7key Hyper]"}, "\xE5\x87\x8B\xE8\x8A\xB1"},
        {{"carnation [for left hand]", "carnation"}, "carnation"},
        {{"Song (ANOTHER)", "Song (HYPER)", "Song -NORMAL-"}, "Song"},
        {{"Lilith ambivalence lovers"}, "Lilith ambivalence lovers"},
        {{"Alpha Beta Gamma", "Alpha Beta Delta"}, "Alpha Beta"},
        {{"[Brackets] only"}, "[Brackets] only"},
        {{"", "Title"}, "Title"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SongTitle(c.titles), c.song) << c.titles.front();
}

TEST(SongText, Genre)
{
    const struct {
        const char* genre;
        int code;
    } genres[] = {{"Hardcore Techno", 3}, {"J-POP", 2}, {"Progressive House", 2}, {"Symphonic Rock", 1},
                  {"jazz fusion", 6},     {"Ballad", 0}, {"HIP HOP", 4},         {"ARTCORE", 10},
                  {"Funk", 7},            {"Classic", 8}, {"Folk", 9},           {"", 10}};
    for (const auto& g : genres)
        EXPECT_EQ(GenreFromText(g.genre), g.code) << g.genre;
}

// ---- pictures ---------------------------------------------------------------------

TEST(SongPictures, EachSourceFormatBecomesJpegAndBmp)
{
    TempDir dir;
    QImage source(1600, 900, QImage::Format_RGB32);
    source.fill(Qt::red);
    for (int x = 0; x < 300; ++x)
        for (int y = 0; y < 900; ++y)
            source.setPixel(x, y, qRgb(0, 0, 255)); // the left quarter blue: cropped off the preview
    for (const char* format : {"BMP", "PNG", "JPG"}) {
        const auto file = dir / (std::string("stage.") + format);
        ASSERT_TRUE(source.save(QString::fromStdString(file.string()), format));
        std::string reason;
        const auto loading = MakeLoadingPicture(file, reason);
        ASSERT_TRUE(loading) << format << ": " << reason;
        QImage decoded;
        ASSERT_TRUE(decoded.loadFromData(loading->data(), static_cast<int>(loading->size()), "JPG")) << format;
        EXPECT_EQ(decoded.size(), QSize(800, 450)) << format;

        const auto preview = MakePreviewPicture(file, reason);
        ASSERT_TRUE(preview) << format << ": " << reason;
        ASSERT_GE(preview->size(), 54u);
        EXPECT_EQ((*preview)[0], 'B');
        EXPECT_EQ((*preview)[28], 24) << "bits per pixel";
        ASSERT_TRUE(decoded.loadFromData(preview->data(), static_cast<int>(preview->size()), "BMP"));
        EXPECT_EQ(decoded.size(), QSize(80, 80));
        EXPECT_GT(qRed(decoded.pixel(2, 40)), 200) << format << ": the middle square is kept";
    }
    // Small pictures are not scaled up.
    QImage small(320, 240, QImage::Format_RGB32);
    small.fill(Qt::green);
    ASSERT_TRUE(small.save(QString::fromStdString((dir / "small.png").string()), "PNG"));
    std::string reason;
    const auto loading = MakeLoadingPicture(dir / "small.png", reason);
    ASSERT_TRUE(loading);
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(loading->data(), static_cast<int>(loading->size()), "JPG"));
    EXPECT_EQ(decoded.size(), QSize(320, 240));
}

TEST(SongPictures, UndecodablePictureSaysWhy)
{
    TempDir dir;
    writeText(dir / "broken.bmp", "BM this is no picture");
    std::string reason;
    EXPECT_FALSE(MakeLoadingPicture(dir / "broken.bmp", reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_FALSE(MakePreviewPicture(dir / "missing.png", reason));
}

// A picture inside an archive arrives as bytes: they make what the file makes.
TEST(SongPictures, FromBytesAsFromTheFile)
{
    TempDir dir;
    QImage source(1000, 700, QImage::Format_RGB32);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            source.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    for (const char* format : {"BMP", "PNG", "JPG"}) {
        SCOPED_TRACE(format);
        const auto file = dir / (std::string("stage.") + format);
        ASSERT_TRUE(source.save(QString::fromStdString(file.string()), format));
        const auto bytes = test::readFile(file);
        std::string reason;
        const auto loading = MakeLoadingPicture(file, reason);
        const auto preview = MakePreviewPicture(file, reason);
        ASSERT_TRUE(loading && preview) << reason;
        EXPECT_EQ(MakeLoadingPicture(bytes, reason), loading);
        EXPECT_EQ(MakePreviewPicture(bytes, reason), preview);
    }
    struct Undecodable {
        const char* file;
        std::string text;
    };
    for (const Undecodable& broken : {Undecodable{"broken.bmp", "BM this is no picture"},
                                      Undecodable{"words.png", "no picture at all"},
                                      Undecodable{"empty.jpg", ""}}) {
        SCOPED_TRACE(broken.file);
        writeText(dir / broken.file, broken.text);
        const std::vector<std::uint8_t> bytes(broken.text.begin(), broken.text.end());
        std::string fileReason;
        std::string bytesReason;
        EXPECT_FALSE(MakeLoadingPicture(dir / broken.file, fileReason));
        EXPECT_FALSE(MakeLoadingPicture(bytes, bytesReason));
        EXPECT_FALSE(bytesReason.empty());
        EXPECT_EQ(bytesReason, fileReason);
        EXPECT_FALSE(MakePreviewPicture(dir / broken.file, fileReason));
        EXPECT_FALSE(MakePreviewPicture(bytes, bytesReason));
        EXPECT_EQ(bytesReason, fileReason);
    }
}

} // namespace
} // namespace tarnwell

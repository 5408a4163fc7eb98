#include "song/SongFolder.h"

#include "bms/BmsKeys.h"
#include "core/Error.h"
#include "core/TextEncoding.h"
#include "formats/OjnNotes.h"
#include "support/TestFiles.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>

namespace tarnwell {
namespace {

using test::TempDir;
using test::writeText;

std::string chart(const std::string& title, const std::string& extra)
{
    return "#PLAYER 1\n#TITLE " + title + "\n#ARTIST The Artist\n#BPM 150\n" + extra + "#00111:01\n";
}

TEST(SongFolder, PlansChartsInformationAndPictures)
{
    TempDir dir;
    const auto folder = dir.path();
    const std::string japanese = "\xE5\x87\x8B\xE8\x8A\xB1\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88";
    const std::string sjis = EncodeText(japanese, "CP932", 100).bytes;
    writeText(folder / "a_normal.bme",
              chart(sjis + " [NORMAL]", "#DIFFICULTY 2\n#PLAYLEVEL 5\n#GENRE Hardcore Techno\n#SUBARTIST obj: Maker\n"
                                        "#STAGEFILE Stage.PNG\n#BANNER ..\\outside.bmp\n#00218:0101\n"));
    writeText(folder / "b_hyper.BMS", chart(sjis + " [HYPER]", "#DIFFICULTY 3\n#PLAYLEVEL 9+\n#00218:01010101\n"));
    writeText(folder / "c_beginner.bml", chart(sjis + " [BEGINNER]", "#DIFFICULTY 1\n#PLAYLEVEL 2\n#00216:01\n"));
    writeText(folder / "notes.txt", "not a chart");
    QImage stage(1024, 768, QImage::Format_RGB32);
    stage.fill(Qt::blue);
    ASSERT_TRUE(stage.save(QString::fromStdString((folder / "stage.png").string()), "PNG"));

    const SongPlan plan = PlanSongFolder(folder);
    ASSERT_EQ(plan.candidates.size(), 3u);
    EXPECT_EQ(plan.charts[EX].filename(), "c_beginner.bml");
    EXPECT_EQ(plan.charts[NX].filename(), "a_normal.bme");
    EXPECT_EQ(plan.charts[HX].filename(), "b_hyper.BMS");
    EXPECT_EQ(plan.title, japanese);
    EXPECT_EQ(plan.artist, "The Artist");
    EXPECT_EQ(plan.editor, "Maker");
    EXPECT_EQ(plan.genre, 3);
    EXPECT_EQ(plan.levels, (std::array<int, 3>{2, 5, 9}));

    ASSERT_TRUE(plan.loadingPicture.present());
    QImage loading;
    ASSERT_TRUE(loading.loadFromData(plan.loadingPicture.bytes.data(), plan.loadingPicture.size, "JPG"));
    EXPECT_EQ(loading.size(), QSize(800, 600));
    ASSERT_TRUE(plan.previewPicture.present()); // the banner is refused: the stage file instead
    EXPECT_EQ(plan.previewPicture.bytes[0], 'B');

    ASSERT_EQ(plan.logLines.size(), 6u);
    // Scratch (16) and key 6 (18): the start-up preset plays them all.
    EXPECT_EQ(plan.keyMapPreset, StartupPresetIndex);
    EXPECT_EQ(plan.logLines[3], LogLine::plain("  - Key map: \"Scratchy\", which plays 10 of the charts' 10 notes."));
    EXPECT_EQ(plan.textEncoding, "CP932");
    EXPECT_EQ(plan.logLines[4], LogLine::plain("  - Text: Shift_JIS, detected from 3 charts."));
    EXPECT_EQ(plan.logLines[5].severity, LogSeverity::Warning);
    EXPECT_EQ(plan.logLines[5].lineNumber, 10);
    EXPECT_EQ(FormatLogLine(plan.logLines[5]),
              "  Warning: #BANNER at line 10 (\"..\\outside.bmp\") leads out of the song folder: it is not read.");

    ConversionJob job;
    ApplySongPlan(plan, job);
    EXPECT_EQ(job.chartPaths[NX], (folder / "a_normal.bme").string());
    EXPECT_EQ(job.levels[HX], "9");
    EXPECT_TRUE(job.faithful);
    EXPECT_TRUE(job.sampleOptions.convertOtherFormats && job.sampleOptions.findByOtherExtensions);
    EXPECT_EQ(job.songFolder, folder.string());
}

TEST(SongFolder, KeyMapThatPlaysTheMostNotes)
{
    TempDir dir;
    // Keys 1 and 7 (11, 19) and a long note on key 7 (59): "Default" plays
    // them all, the start-up "Scratchy" would drop key 7.
    writeText(dir / "seven.bme", chart("Seven", "#00119:0101\n#00159:0202\n#00216:01\n"));
    const SongPlan plan = PlanSongFolder(dir.path());
    EXPECT_EQ(KeyMapPresets[plan.keyMapPreset].name, "Default");
    ASSERT_GE(plan.logLines.size(), 2u);
    EXPECT_EQ(plan.logLines[plan.logLines.size() - 2],
              LogLine::plain("  - Key map: \"Default\", which plays 4 of the charts' 5 notes."));
    ConversionJob job;
    ApplySongPlan(plan, job);
    EXPECT_EQ(job.keyMap.lookup(*BmsKeyLane(19)), 8);
}

// A chart of #PLAYLEVEL 0 with the most notes is the hardest, not the
// easiest; a .bml chart whose notes use five keys is a 5-key chart, left
// out of a song of three 7-key charts and more.
TEST(SongFolder, UnknownLevelsAndKeyCountsPlaceTheRightCharts)
{
    TempDir dir;
    const auto notes = [](int count, const char* channel) {
        std::string line = std::string("#001") + channel + ":";
        for (int i = 0; i < count; ++i)
            line += "01";
        return line + "\n";
    };
    writeText(dir / "song_b.bme", chart("Song [BEGINNER]", "#PLAYLEVEL 2\n" + notes(2, "18")));
    writeText(dir / "song_n.bme", chart("Song [NORMAL]", "#PLAYLEVEL 5\n" + notes(5, "18")));
    writeText(dir / "song_h.bme", chart("Song [HYPER]", "#PLAYLEVEL 9\n" + notes(8, "19")));
    writeText(dir / "song_sp.bme", chart("Song (Special Edition)", "#PLAYLEVEL 0\n" + notes(13, "18")));
    writeText(dir / "song_5k.bml", chart("Song [5KEYS]", notes(30, "16")));
    const SongPlan plan = PlanSongFolder(dir.path());
    ASSERT_EQ(plan.candidates.size(), 5u);
    EXPECT_EQ(plan.charts[EX].filename(), "song_b.bme");
    EXPECT_EQ(plan.charts[NX].filename(), "song_n.bme");
    EXPECT_EQ(plan.charts[HX].filename(), "song_sp.bme");
    EXPECT_EQ(FormatLogLine(plan.logLines[2]), "  - HX chart: \"song_sp.bme\" (#DIFFICULTY none, level unknown, 14 notes, "
                                               "7 keys), the hardest of 4 single-play 7-key charts.");
    EXPECT_EQ(plan.levels, (std::array<int, 3>{2, 5, 0}));
    EXPECT_EQ(plan.title, "Song");
    for (const LogLine& line : plan.logLines)
        EXPECT_NE(line.severity, LogSeverity::Warning) << FormatLogLine(line);
}

// Charts of another song in the folder: the song is still planned, and the
// log names the titles (each without its trailing bracket).
TEST(SongFolder, ChartsOfDifferentTitlesAreNamedInAWarning)
{
    TempDir dir;
    writeText(dir / "a.bme", chart("Song [HYPER]", "#PLAYLEVEL 9\n"));
    writeText(dir / "b.bme", chart("Song (Another)", "#PLAYLEVEL 12\n"));
    writeText(dir / "c.bme", chart("Other Song -remix-", "#PLAYLEVEL 3\n"));
    writeText(dir / "d.bme", chart("", "#PLAYLEVEL 4\n"));
    const SongPlan plan = PlanSongFolder(dir.path());
    EXPECT_EQ(plan.charts[EX].filename(), "c.bme");
    EXPECT_EQ(plan.title, "Other Song");
    const auto warning = std::find_if(plan.logLines.begin(), plan.logLines.end(),
                                      [](const LogLine& line) { return line.severity == LogSeverity::Warning; });
    ASSERT_NE(warning, plan.logLines.end());
    EXPECT_EQ(FormatLogLine(*warning), "  Warning: The charts carry different titles (\"Song\", \"Other Song\"): the "
                                       "song is titled \"Other Song\".");

    // Titles that differ only in their brackets are one title.
    TempDir same;
    writeText(same / "a.bme", chart("Song [HYPER]", "#PLAYLEVEL 9\n"));
    writeText(same / "b.bme", chart("Song (Another)", "#PLAYLEVEL 12\n"));
    for (const LogLine& line : PlanSongFolder(same.path()).logLines)
        EXPECT_NE(line.severity, LogSeverity::Warning) << FormatLogLine(line);
}

// The song's text: from all its charts at once, or as chosen. A chart whose
// title a tool already broke (U+FFFD, in UTF-8) neither decides the encoding
// nor gives the title or the artist.
TEST(SongFolder, TitleAndArtistComeFromTheChartsThatDecodeWell)
{
    TempDir dir;
    const std::string title = EncodeText("夜明けの歌", "CP932", 100).bytes;
    const std::string artist = EncodeText("ななひら", "CP932", 100).bytes;
    writeText(dir / "a_broken.bme", "#PLAYER 1\n#TITLE \xEF\xBF\xBD\xEF\xBF\xBD [ANOTHER]\n#ARTIST \xEF\xBF\xBD\n"
                                    "#PLAYLEVEL 1\n#BPM 150\n#00111:01\n");
    writeText(dir / "b_normal.bme", "#PLAYER 1\n#TITLE " + title + " [NORMAL]\n#ARTIST " + artist
                                        + "\n#PLAYLEVEL 5\n#BPM 150\n#00111:0101\n");
    writeText(dir / "c_hyper.bme", "#PLAYER 1\n#TITLE " + title + " [HYPER]\n#PLAYLEVEL 9\n#BPM 150\n#00111:010101\n");
    const SongPlan plan = PlanSongFolder(dir.path());
    ASSERT_EQ(plan.charts[EX].filename(), "a_broken.bme");
    EXPECT_EQ(plan.textEncoding, "CP932");
    EXPECT_EQ(plan.title, "夜明けの歌");
    EXPECT_EQ(plan.artist, "ななひら");
    EXPECT_EQ(plan.logLines.back(), LogLine::plain("  - Text: Shift_JIS, detected from 3 charts."));

    const SongPlan chosen = PlanSongFolder(dir.path(), "CP949");
    EXPECT_EQ(chosen.textEncoding, "CP949");
    EXPECT_NE(chosen.title, plan.title);
    EXPECT_EQ(chosen.logLines.back(), LogLine::plain("  - Text: EUC-KR, as chosen."));
}

TEST(SongFolder, OneChartFillsAllThreeAndFolderWithoutChartsFails)
{
    TempDir dir;
    writeText(dir / "only.bms", chart("Solo", "#PLAYLEVEL 4\n"));
    const SongPlan plan = PlanSongFolder(dir.path());
    for (const auto& path : plan.charts)
        EXPECT_EQ(path.filename(), "only.bms");
    EXPECT_TRUE(plan.choice.borrowed[NX] && plan.choice.borrowed[HX]);
    EXPECT_EQ(plan.title, "Solo");

    TempDir empty;
    writeText(empty / "readme.txt", "");
    try {
        PlanSongFolder(empty.path());
        FAIL();
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "The folder \"" + empty.path().string() + "\" holds no BMS chart (.bms, .bme or .bml).");
    }
}

// A chart that is a symbolic link is read only when it leads to a file inside
// the song folder, as the samples and pictures a chart names.
TEST(SongFolder, AChartLinkLeadingOutOfTheFolderIsNotRead)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "song");
    std::filesystem::create_directories(dir / "elsewhere");
    writeText(dir / "song" / "own.bms", chart("Own", "#PLAYLEVEL 4\n"));
    writeText(dir / "elsewhere" / "secret.bms", chart("Secret", "#PLAYLEVEL 9\n"));
    std::filesystem::create_symlink("own.bms", dir / "song" / "alias.bme");
    std::filesystem::create_symlink("../elsewhere/secret.bms", dir / "song" / "stolen.bml");
    std::filesystem::create_symlink(dir / "song", dir / "through-link"); // the folder's own link is no way out

    for (const char* folder : {"song", "through-link"}) {
        SCOPED_TRACE(folder);
        const SongPlan plan = PlanSongFolder(dir / folder);
        ASSERT_EQ(plan.candidates.size(), 2u);
        for (const auto& path : plan.charts)
            EXPECT_NE(path.filename(), "stolen.bml");
        EXPECT_EQ(plan.title, "Own");
        ASSERT_FALSE(plan.logLines.empty());
        EXPECT_EQ(FormatLogLine(plan.logLines.front()),
                  "  Warning: The chart \"stolen.bml\" leads out of the song folder: it is not read.");
        EXPECT_EQ(HashSongCharts(FolderSongFiles(dir / folder)), plan.chartHash);
    }

    // With only the link there is no chart at all.
    std::filesystem::remove(dir / "song" / "own.bms");
    std::filesystem::remove(dir / "song" / "alias.bme");
    EXPECT_THROW(PlanSongFolder(dir / "song"), Error);
}

} // namespace
} // namespace tarnwell

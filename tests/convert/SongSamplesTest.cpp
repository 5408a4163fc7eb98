#include "convert/SongPaths.h"
#include "convert/SongSamples.h"

#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace tarnwell {
namespace {

using test::TempDir;
using test::writeText;

// ---- paths a chart names stay inside the song folder --------------------------

// A song inside an archive: look-ups among its listed files, by the decoded
// name or by the bytes the archive stores (here decoded in the wrong code
// page, as an archive of names in both can be).
TEST(SongFileFinder, FindsAmongListedFiles)
{
    class ListedFiles final : public SongFiles {
    public:
        const std::vector<File>& files() const override { return files_; }
        std::string describe() const override { return "pack.zip/song"; }
        void read(const std::vector<std::string>&, const std::function<void(std::size_t, std::vector<std::uint8_t>&)>&,
                  std::stop_token) const override
        {
        }
        std::vector<File> files_{{"Sub/Kick.OGG", "", 1},
                                 {"\xEB\x85\xB4.ogg", "\x91\xBE\x8C\xDB.ogg", 1}, // raw: 太鼓.ogg in CP932
                                 {"snare.wav", "", 1}};
    } listed;
    SongFileFinder finder(listed);
    struct Case {
        const char* text;
        bool byOtherExtensions;
        SongFileLookup::Outcome outcome;
        const char* file;
    };
    using O = SongFileLookup::Outcome;
    for (const Case& c : {Case{"sub\\kick.ogg", false, O::Found, "Sub/Kick.OGG"},
                          Case{"./Sub//KICK.ogg", false, O::Found, "Sub/Kick.OGG"},
                          Case{"\x91\xBE\x8C\xDB.ogg", false, O::Found, "\xEB\x85\xB4.ogg"},
                          Case{"snare.ogg", true, O::Found, "snare.wav"},
                          Case{"snare.ogg", false, O::Missing, ""},
                          Case{"../snare.wav", false, O::Refused, ""},
                          Case{"Sub", false, O::Missing, ""}}) {
        const SongFileLookup found = finder.find(c.text, c.byOtherExtensions);
        EXPECT_EQ(found.outcome, c.outcome) << c.text;
        EXPECT_EQ(found.file.generic_string(), c.file) << c.text;
        EXPECT_EQ(found.path, c.file) << c.text;
    }
}

TEST(SongPaths, RefusesPathsLeadingOutOfTheFolder)
{
    TempDir dir;
    const auto song = dir.path() / "song";
    std::filesystem::create_directories(song / "sub");
    writeText(song / "Kick.WAV", "x");
    writeText(song / "sub" / "hat.ogg", "x");
    writeText(dir.path() / "secret.ogg", "x");
    std::filesystem::create_symlink(dir.path() / "secret.ogg", song / "link.ogg");
    std::filesystem::create_symlink(dir.path(), song / "up");

    using O = SongFileLookup::Outcome;
    const struct {
        const char* text;
        O outcome;
    } cases[] = {
        {"kick.wav", O::Found},         {"SUB\\HAT.OGG", O::Found},    {"sub/hat.wav", O::Found},
        {"none.ogg", O::Missing},       {"../secret.ogg", O::Refused}, {"sub\\..\\..\\secret.ogg", O::Refused},
        {"/etc/passwd", O::Refused},    {"\\x.ogg", O::Refused},       {"C:\\x.ogg", O::Refused},
        {"link.ogg", O::Refused},       {"up/secret.ogg", O::Refused},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindSongFile(song, c.text, true).outcome, c.outcome) << c.text;
    EXPECT_EQ(FindSongFile(song, "kick.wav", false).file, song / "Kick.WAV");
    // The path among the song's files, as the folder's entries spell it.
    EXPECT_EQ(FindSongFile(song, "SUB\\HAT.wav", true).path, "sub/hat.ogg");
}

// Names in CP932 as a chart and a folder unpacked as it was stored hold them:
// "表" is 95 5C and "ソ" 83 5C, the byte of "\" being their second; only the
// "\" between "音" and "表" separates folders. A folder unpacked with its
// names decoded holds them in UTF-8.
TEST(SongPaths, FindsShiftJisNamesWhoseSecondByteIsABackslash)
{
    const std::string sound = "\x89\xB9", table = "\x95\x5C", song = "\x83\x5C\x83\x93\x83\x4F"; // 音 表 ソング
    TempDir dir;
    const auto folder = dir.path() / "song";
    std::filesystem::create_directories(folder / sound);
    writeText(folder / sound / (table + ".ogg"), "x");
    writeText(folder / (song + ".ogg"), "x");
    std::filesystem::create_directories(folder / "音色");
    writeText(folder / "音色" / "ソロ.ogg", "x");
    writeText(folder / "드럼.ogg", "x");
    const std::string soloText = "\x89\xB9\x90\x46\\\x83\x5C\x83\x8D.WAV"; // 音色\ソロ.WAV in CP932
    const std::string drumText = "\xB5\xE5\xB7\xB3.wav";                     // 드럼.wav in CP949
    using O = SongFileLookup::Outcome;
    const struct {
        std::string text;
        O outcome;
        std::string path;
    } cases[] = {
        {sound + "\\" + table + ".ogg", O::Found, sound + "/" + table + ".ogg"},
        {sound + "/" + table + ".ogg", O::Found, sound + "/" + table + ".ogg"},
        {song + ".wav", O::Found, song + ".ogg"},
        {table + ".ogg", O::Missing, ""},
        {song + "\\..\\..\\x.ogg", O::Refused, ""},
        {soloText, O::Found, "音色/ソロ.ogg"},
        {drumText, O::Found, "드럼.ogg"},
    };
    for (const auto& c : cases) {
        const SongFileLookup found = FindSongFile(folder, c.text, true);
        EXPECT_EQ(found.outcome, c.outcome) << c.text;
        EXPECT_EQ(found.path, c.path) << c.text;
    }
}

TEST(SongPaths, NextFreeSongIdFrom100)
{
    TempDir dir;
    EXPECT_EQ(NextFreeSongId(dir.path()), 100);
    writeText(dir / "o2ma100.ojn", "");
    writeText(dir / "o2ma101.ojm", "");
    EXPECT_EQ(NextFreeSongId(dir.path()), 101);
    writeText(dir / "o2ma101.ojn", "");
    EXPECT_EQ(NextFreeSongId(dir.path()), 102);
}

// ---- one sample table for the song ----------------------------------------------

ChartSampleUses uses(std::initializer_list<std::tuple<int, const char*, bool>> objects)
{
    ChartSampleUses chart;
    int line = 1;
    for (const auto& [code, file, playable] : objects) {
        chart.wav[static_cast<std::size_t>(code)] = {file, line++};
        chart.uses.push_back({code, playable});
    }
    return chart;
}

TEST(SongSamples, ChartsNumberingDifferentlyShareOneTable)
{
    TempDir dir;
    for (const char* f : {"kick.ogg", "snare.ogg", "bgm.ogg", "hat.ogg"})
        writeText(dir / f, f);
    // The same files under other codes in each chart.
    const std::vector<ChartSampleUses> charts{
        uses({{1, "kick.ogg", true}, {2, "snare.ogg", true}, {3, "bgm.ogg", false}}),
        uses({{10, "SNARE.OGG", true}, {11, "kick.wav", true}, {12, "hat.ogg", true}}),
        uses({{5, "bgm.ogg", false}, {6, "kick.ogg", false}})};
    const SongSampleTable table = PlanSongSamples(dir.path(), charts, true);

    ASSERT_EQ(table.entries.size(), 4u);
    EXPECT_EQ(table.firstBankCount, 3);
    EXPECT_EQ(table.secondBankCount, 1);
    EXPECT_EQ(table.entries[0].file.filename(), "kick.ogg");
    EXPECT_EQ(table.entries[3].file.filename(), "bgm.ogg");
    EXPECT_TRUE(table.entries[3].secondBank);
    EXPECT_EQ(table.entries[3].reference, 0);

    EXPECT_EQ(table.codeMaps[0][1], (SongSampleRef{1, false}));
    EXPECT_EQ(table.codeMaps[0][2], (SongSampleRef{2, false}));
    EXPECT_EQ(table.codeMaps[0][3], (SongSampleRef{1, true}));
    EXPECT_EQ(table.codeMaps[1][10], (SongSampleRef{2, false}));
    EXPECT_EQ(table.codeMaps[1][11], (SongSampleRef{1, false}));
    EXPECT_EQ(table.codeMaps[1][12], (SongSampleRef{3, false}));
    EXPECT_EQ(table.codeMaps[2][5], (SongSampleRef{1, true}));
    EXPECT_EQ(table.codeMaps[2][6], (SongSampleRef{1, false})); // a lane plays it elsewhere
    EXPECT_TRUE(table.logLines.empty());
}

// A chart whose code k names the file "<prefix>k.ogg" (written with its own
// bytes), heard `heard(k)` times, on a lane or only in the background.
ChartSampleUses numberedChart(const std::filesystem::path& dir, const std::string& prefix, int codes,
                              const std::function<bool(int)>& onLane,
                              const std::function<int(int)>& heard = [](int) { return 1; })
{
    ChartSampleUses chart;
    for (int code = 1; code <= codes; ++code) {
        const std::string name = prefix + std::to_string(code) + ".ogg";
        if (!std::filesystem::exists(dir / name))
            writeText(dir / name, name);
        chart.wav[static_cast<std::size_t>(code)] = {name, code};
        for (int n = heard(code); n > 0; --n)
            chart.uses.push_back({code, onLane(code)});
    }
    return chart;
}

TEST(SongSamples, LaneSamplesPastTheFirstBankGoToTheSecondBeforeTheBackground)
{
    TempDir dir;
    // 1,295 samples on lanes, then 300 of another chart only in the background.
    const std::vector<ChartSampleUses> charts{numberedChart(dir.path(), "l", 1295, [](int) { return true; }),
                                              numberedChart(dir.path(), "b", 300, [](int) { return false; })};
    const SongSampleTable table = PlanSongSamples(dir.path(), charts, false);
    EXPECT_EQ(table.laneSamples, 1295);
    EXPECT_EQ(table.backgroundSamples, 300);
    EXPECT_EQ(table.firstBankCount, 1000);
    EXPECT_EQ(table.secondBankCount, 595);
    EXPECT_EQ(table.leftOut, 0);
    EXPECT_EQ(table.codeMaps[0][1000], (SongSampleRef{1000, false}));
    EXPECT_EQ(table.codeMaps[0][1001], (SongSampleRef{1, true}));
    EXPECT_EQ(table.codeMaps[0][1295], (SongSampleRef{295, true}));
    EXPECT_EQ(table.codeMaps[1][1], (SongSampleRef{296, true}));
    EXPECT_EQ(table.codeMaps[1][300], (SongSampleRef{595, true}));
    ASSERT_EQ(table.entries.size(), 1595u);
    EXPECT_EQ(table.entries[1000].fileText, "l1001.ogg");
    EXPECT_TRUE(table.entries[1000].secondBank);
    EXPECT_EQ(table.entries[1000].reference, 0);
    EXPECT_EQ(table.entries[1594].fileText, "b300.ogg");
    EXPECT_TRUE(table.logLines.empty());

    // 500 on lanes and 1,400 in the background: the background's past 1,000
    // take what the lanes left of the first bank.
    const SongSampleTable roomy = PlanSongSamples(
        dir.path(),
        {numberedChart(dir.path(), "l", 500, [](int) { return true; }),
         numberedChart(dir.path(), "b", 1000, [](int) { return false; }),
         numberedChart(dir.path(), "c", 400, [](int) { return false; })},
        false);
    EXPECT_EQ(roomy.firstBankCount, 900);
    EXPECT_EQ(roomy.secondBankCount, 1000);
    EXPECT_EQ(roomy.leftOut, 0);
    EXPECT_EQ(roomy.codeMaps[0][500], (SongSampleRef{500, false}));
    EXPECT_EQ(roomy.codeMaps[1][1000], (SongSampleRef{1000, true}));
    EXPECT_EQ(roomy.codeMaps[2][1], (SongSampleRef{501, false}));
    EXPECT_TRUE(roomy.logLines.empty());
}

// Past 2,000 samples the least heard are left out, those heard only in the
// background first; of two heard as often, the later.
TEST(SongSamples, PastTwoBanksTheLeastHeardAreLeftOutBackgroundFirst)
{
    struct Case {
        const char* name;
        std::vector<ChartSampleUses> (*charts)(const std::filesystem::path&);
        std::vector<std::pair<int, int>> leftOut; // (chart, code)
        std::vector<std::pair<int, int>> kept;
        int laneSamples, backgroundSamples;
        std::int64_t silentNotes, silentBackground;
    };
    const Case cases[] = {
        {"background samples heard once go first, the later of them",
         // 1,200 lane samples; 900 background ones, the first 150 heard once,
         // the rest twice: 2,100 samples, 100 too many.
         [](const std::filesystem::path& dir) {
             return std::vector<ChartSampleUses>{
                 numberedChart(dir, "l", 1200, [](int) { return true; }, [](int) { return 3; }),
                 numberedChart(dir, "b", 900, [](int) { return false; }, [](int k) { return k <= 150 ? 1 : 2; })};
         },
         {{1, 51}, {1, 100}, {1, 150}},
         {{1, 50}, {1, 151}, {1, 900}, {0, 1200}},
         1200, 900, 0, 100},
        {"then the least heard lane samples",
         // 1,200 lane samples heard twice, 850 heard once, 30 in the
         // background heard five times: 2,080 samples, 80 too many.
         [](const std::filesystem::path& dir) {
             auto second = numberedChart(dir, "m", 880, [](int k) { return k <= 850; },
                                         [](int k) { return k <= 850 ? 1 : 5; });
             return std::vector<ChartSampleUses>{
                 numberedChart(dir, "l", 1200, [](int) { return true; }, [](int) { return 2; }), second};
         },
         {{1, 801}, {1, 850}, {1, 851}, {1, 880}},
         {{1, 800}, {0, 1}, {0, 1200}},
         2050, 30, 50, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const SongSampleTable table = PlanSongSamples(dir.path(), c.charts(dir.path()), false);
        EXPECT_EQ(table.laneSamples, c.laneSamples);
        EXPECT_EQ(table.backgroundSamples, c.backgroundSamples);
        EXPECT_EQ(table.firstBankCount, 1000);
        EXPECT_EQ(table.secondBankCount, 1000);
        EXPECT_EQ(table.entries.size(), 2000u);
        EXPECT_EQ(table.leftOut, c.laneSamples + c.backgroundSamples - 2000);
        EXPECT_EQ(table.silentNotes, c.silentNotes);
        EXPECT_EQ(table.silentBackgroundSounds, c.silentBackground);
        for (const auto& [chart, code] : c.leftOut)
            EXPECT_EQ(table.codeMaps[static_cast<std::size_t>(chart)][static_cast<std::size_t>(code)], SongSampleRef{})
                << chart << "/" << code;
        for (const auto& [chart, code] : c.kept)
            EXPECT_NE(table.codeMaps[static_cast<std::size_t>(chart)][static_cast<std::size_t>(code)].value, 0)
                << chart << "/" << code;
        ASSERT_EQ(table.logLines.size(), 1u);
        const std::string line = FormatLogLine(table.logLines[0]);
        EXPECT_EQ(line.rfind("  Warning: " + std::to_string(table.leftOut)
                                 + " samples were left out (the two banks hold 2000 at most), so "
                                 + std::to_string(c.silentNotes) + " notes and " + std::to_string(c.silentBackground)
                                 + " background sounds play nothing: \"",
                             0),
                  0u)
            << line;
    }
}

TEST(SongSamples, FilesOfTheSameBytesAreOneSample)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "sub");
    writeText(dir / "kick.ogg", "drum");
    writeText(dir / "sub" / "kick copy.ogg", "drum"); // the same bytes
    writeText(dir / "snare.ogg", "drun");             // the same size, other bytes
    writeText(dir / "pad.ogg", "drum");               // the same bytes, only in the background
    writeText(dir / "bgm.ogg", "music");
    const std::vector<ChartSampleUses> charts{
        uses({{1, "kick.ogg", true}, {2, "snare.ogg", true}, {3, "bgm.ogg", false}, {4, "pad.ogg", false}}),
        uses({{7, "sub\\kick copy.ogg", true}, {8, "bgm.ogg", false}})};
    const SongSampleTable table = PlanSongSamples(dir.path(), charts, false);

    ASSERT_EQ(table.entries.size(), 3u);
    EXPECT_EQ(table.entries[0].file.filename(), "kick.ogg");
    EXPECT_EQ(table.entries[1].file.filename(), "snare.ogg");
    EXPECT_EQ(table.entries[2].file.filename(), "bgm.ogg");
    EXPECT_EQ(table.laneSamples, 2);
    EXPECT_EQ(table.backgroundSamples, 1);
    for (const SongSampleRef ref : {table.codeMaps[0][4], table.codeMaps[1][7]})
        EXPECT_EQ(ref, table.codeMaps[0][1]);
    EXPECT_EQ(table.codeMaps[0][2], (SongSampleRef{2, false}));
    EXPECT_EQ(table.codeMaps[1][8], (SongSampleRef{1, true}));
}

TEST(SongSamples, RefusedAndMissingFilesKeepTheirNumberAndAreLogged)
{
    TempDir dir;
    writeText(dir / "ok.ogg", "x");
    const auto table = PlanSongSamples(
        dir.path(), {uses({{1, "../outside.ogg", true}, {2, "gone.ogg", true}, {3, "ok.ogg", true}})}, false);
    ASSERT_EQ(table.entries.size(), 3u);
    EXPECT_TRUE(table.entries[0].file.empty());
    EXPECT_EQ(table.codeMaps[0][3], (SongSampleRef{3, false}));
    ASSERT_EQ(table.logLines.size(), 2u);
    EXPECT_EQ(FormatLogLine(table.logLines[0]),
              "  Warning: #WAV01 at line 1 (\"../outside.ogg\") leads out of the song folder: it is not read.");
    EXPECT_EQ(FormatLogLine(table.logLines[1]),
              "  Warning: #WAV02 at line 2 (\"gone.ogg\") names no file in the song folder.");
    EXPECT_EQ(table.logLines[1].severity, LogSeverity::Warning);
    EXPECT_EQ(table.logLines[1].lineNumber, 2);
}

} // namespace
} // namespace tarnwell

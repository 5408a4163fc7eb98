// A song folder converted end to end: charts chosen from the folder, one
// sample table for the song, every note read back from the OJN file playing
// the file its chart names, from the right bank of the container.
#include "song/SongFolder.h"

#include "convert/ConversionRun.h"
#include "bms/BmsDocument.h"
#include "bms/CalculationsUnit.h"
#include "core/TextEncoding.h"
#include "core/LogSink.h"
#include "formats/M30Reader.h"
#include "formats/OjnReader.h"
#include "support/OjnTiming.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace tarnwell {
namespace {

using test::TempDir;
using test::writeText;

// A song folder and an output folder beside it, in a temporary folder.
struct SongAndOutput {
    TempDir dir;
    std::filesystem::path song = dir / "song";
    std::filesystem::path out = dir / "out";
    SongAndOutput()
    {
        std::filesystem::create_directories(song);
        std::filesystem::create_directories(out);
    }
};

// Which file each note of a difficulty plays, in package order: the record
// that its value and bank name in the container.
std::vector<std::string> playedFiles(const OjnFile& ojn, const M30File& ojm, int difficulty, bool lanes)
{
    std::map<std::pair<bool, int>, std::string> records; // (second bank, reference) -> name
    for (const auto& record : ojm.samples)
        records[{record.kind == 0, record.reference}] = record.name;
    std::vector<std::string> files;
    for (const auto& package : ojn.packages[static_cast<std::size_t>(difficulty)]) {
        if (ojn_channel::HoldsFloats(package.channel) || ojn_channel::IsLane(package.channel) != lanes)
            continue;
        for (std::size_t i = 0; i < package.cells.size(); ++i) {
            const std::uint16_t value = package.sampleAt(i);
            if (value == 0)
                continue;
            const bool second = package.noteTypeAt(i) % 8 > 3;
            const auto found = records.find({second, value - 1});
            files.push_back(found == records.end() ? "(silent)" : found->second);
        }
    }
    return files;
}

ConversionResult convertSong(const std::filesystem::path& folder, const std::filesystem::path& output,
                             VectorLogSink& log)
{
    const SongPlan plan = PlanSongFolder(folder);
    ConversionJob job;
    ApplySongPlan(plan, job);
    job.songId = "100";
    job.outputFolder = output.string();
    DefaultValues(job, output.string());
    return RunConversion(job, log);
}

TEST(SongConversion, ChartsNumberingSamplesDifferentlyEachPlayTheirOwn)
{
    const SongAndOutput folders;
    const auto& song = folders.song;
    const auto& out = folders.out;
    test::makeOggVorbis(song / "kick.ogg", 1, 2000);
    test::makeOggVorbis(song / "snare.ogg", 1, 3000);
    test::makeOggVorbis(song / "bgm.ogg", 2, 4000);
    test::makeWav(song / "hat.wav", 1, 1000); // named .ogg below: found and converted
    const std::string head = "#PLAYER 1\n#ARTIST A\n#BPM 120\n";
    writeText(song / "1easy.bme", head + "#TITLE Song [EASY]\n#PLAYLEVEL 1\n#WAV01 kick.ogg\n#WAV02 snare.ogg\n"
                                         "#WAV03 bgm.ogg\n#00111:01\n#00112:02\n#00101:03\n");
    writeText(song / "2normal.bme", head + "#TITLE Song [NORMAL]\n#PLAYLEVEL 5\n#WAV0A snare.ogg\n"
                                           "#WAV0B KICK.WAV\n#WAV0C hat.ogg\n#00111:0B0A\n#00113:0C\n");
    writeText(song / "3hard.bme", head + "#TITLE Song [HARD]\n#PLAYLEVEL 9\n#WAV05 bgm.ogg\n#WAV06 hat.ogg\n"
                                         "#WAV07 missing.ogg\n#00101:05\n#00114:0607\n");

    VectorLogSink log;
    const ConversionResult result = convertSong(song, out, log);
    ASSERT_FALSE(result.stopped) << result.stopMessage;
    ASSERT_FALSE(result.ojnFailed || result.ojmFailed) << result.ojnError << result.ojmError;

    const OjnFile ojn = ReadOjn((out / "o2ma100.ojn").string());
    const M30File ojm = ReadM30((out / "o2ma100.ojm").string());
    EXPECT_EQ(ojm.sampleCount, 4);
    EXPECT_EQ(playedFiles(ojn, ojm, EX, true), (std::vector<std::string>{"kick", "snare"}));
    EXPECT_EQ(playedFiles(ojn, ojm, EX, false), (std::vector<std::string>{"bgm"}));
    EXPECT_EQ(playedFiles(ojn, ojm, NX, true), (std::vector<std::string>{"kick", "snare", "hat"}));
    EXPECT_EQ(playedFiles(ojn, ojm, HX, true), (std::vector<std::string>{"hat", "(silent)"}));
    EXPECT_EQ(playedFiles(ojn, ojm, HX, false), (std::vector<std::string>{"bgm"}));
    // The background-only sample sits in the second bank.
    for (const auto& record : ojm.samples)
        EXPECT_EQ(record.kind == 0, record.name == "bgm") << record.name;

    const std::string text = [&] {
        std::string all;
        for (const auto& line : log.lines)
            all += line + "\n";
        return all;
    }();
    EXPECT_NE(text.find("  - EX chart: \"1easy.bme\""), std::string::npos) << text;
    EXPECT_NE(text.find("  Warning: #WAV07 at line 8 (\"missing.ogg\") names no file in the song folder."),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n    Samples: 3 packed, 1 converted, 1 not found, 0 unsupported\n"), std::string::npos) << text;
    EXPECT_EQ(ojn.header.level[HX].get(), 9);
}

std::string codeText(int code)
{
    return {CodeAlphabet[static_cast<std::size_t>(code / 36)], CodeAlphabet[static_cast<std::size_t>(code % 36)]};
}

TEST(SongConversion, FilesOfTheSameBytesAreStoredOnceAndOneChartFillsEveryDifficulty)
{
    const SongAndOutput folders;
    const auto& dir = folders.dir;
    const auto& song = folders.song;
    const auto& out = folders.out;
    test::makeOggVorbis(dir / "one.ogg", 1, 500);
    const auto bytes = test::readFile(dir / "one.ogg");

    // 1,100 files of the same bytes: codes 1 to 600 on a lane, 601 to 1100
    // in the background.
    std::string chart = "#PLAYER 1\n#TITLE Big\n#BPM 150\n";
    for (int code = 1; code <= 1100; ++code) {
        const std::string name = "s" + std::to_string(code) + ".ogg";
        test::writeFile(song / name, bytes);
        chart += "#WAV" + codeText(code) + " " + name + "\n";
        char number[8];
        std::snprintf(number, sizeof number, "%03d", code % 1000);
        chart += std::string("#") + number + (code <= 600 ? "11:" : "01:") + codeText(code) + "\n";
    }
    writeText(song / "big.bme", chart);

    VectorLogSink log;
    const ConversionResult result = convertSong(song, out, log);
    ASSERT_FALSE(result.stopped) << result.stopMessage;
    const OjnFile ojn = ReadOjn((out / "o2ma100.ojn").string());
    const M30File ojm = ReadM30((out / "o2ma100.ojm").string());
    EXPECT_EQ(ojm.sampleCount, 1);
    EXPECT_EQ(log.lines[log.lines.size() - 2], "    Samples: 1 packed, 0 converted, 0 not found, 0 unsupported");
    for (int d = EX; d <= HX; ++d) {
        EXPECT_EQ(ojn.header.noteCount[static_cast<std::size_t>(d)].get(), 600) << d;
        const auto lanes = playedFiles(ojn, ojm, d, true);
        const auto background = playedFiles(ojn, ojm, d, false);
        // The one record is named after the file heard first: code 1000, in measure 0.
        EXPECT_EQ(lanes, std::vector<std::string>(600, "s1000"));
        EXPECT_EQ(background, std::vector<std::string>(500, "s1000"));
    }
}

// A 7-key chart with scratch has eight keys, and every key map leaves one
// out: its notes still sound, as background sounds at their times, and their
// samples are background samples of the song's table (the second bank).
TEST(SongConversion, AKeyWithoutALaneSoundsInTheBackground)
{
    const SongAndOutput folders;
    const auto& song = folders.song;
    const auto& out = folders.out;
    test::makeOggVorbis(song / "kick.ogg", 1, 2000);
    test::makeOggVorbis(song / "snare.ogg", 1, 3000);
    test::makeOggVorbis(song / "hat.ogg", 1, 1000);
    // Keys 1 and scratch busy, key 7 (19, 59) light: "Scratchy" plays the
    // most and leaves key 7 out.
    writeText(song / "seven.bme", "#PLAYER 1\n#TITLE Seven\n#BPM 120\n#PLAYLEVEL 3\n"
                                  "#WAV01 kick.ogg\n#WAV02 snare.ogg\n#WAV03 hat.ogg\n"
                                  "#00111:01010101\n#00112:01\n#00113:01\n#00114:01\n#00115:01\n"
                                  "#00116:01010101\n#00118:01\n"
                                  "#00119:0002\n"          // key 7 at 3 s: snare
                                  "#00159:03000300\n");    // a long note of key 7 from 2 s to 3 s: hat at 2 s

    VectorLogSink log;
    const ConversionResult result = convertSong(song, out, log);
    ASSERT_FALSE(result.stopped) << result.stopMessage;
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(),
                        "  - Key map: \"Scratchy\", which plays 13 of the charts' 15 notes."),
              log.lines.end());
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(),
                         "  Information: 2 notes of keys without a lane play as background sounds."),
              3); // one chart plays all three difficulties

    const OjnFile ojn = ReadOjn((out / "o2ma100.ojn").string());
    const M30File ojm = ReadM30((out / "o2ma100.ojm").string());
    for (int d = EX; d <= HX; ++d) {
        const auto lanes = playedFiles(ojn, ojm, d, true);
        EXPECT_EQ(lanes, std::vector<std::string>(13, "kick")) << d;
        EXPECT_EQ(playedFiles(ojn, ojm, d, false), (std::vector<std::string>{"snare", "hat"})) << d;
        std::vector<double> background; // seconds
        for (const test::TimedNote& note : test::TimeNotes(ojn.packages[static_cast<std::size_t>(d)], ojn.header.bpm.get()))
            if (!ojn_channel::IsLane(note.channel))
                background.push_back(note.seconds);
        ASSERT_EQ(background.size(), 2u) << d;
        EXPECT_NEAR(background[0], 2.0, 0.001);
        EXPECT_NEAR(background[1], 3.0, 0.001);
    }
    for (const auto& record : ojm.samples)
        EXPECT_EQ(record.kind == 0, record.name != "kick") << record.name;
}

// 1,300 files of their own bytes, all heard on lanes: the first 1,000 fill
// the first bank, the other 300 the second, and their notes say so by their
// type (4 normal, 6 long start, 7 long end). Read back, every note's value and
// type lead to the record holding its own file's bytes.
TEST(SongConversion, ThirteenHundredLaneSamplesEachPlayTheirOwnBytes)
{
    const SongAndOutput folders;
    const auto& song = folders.song;
    const auto& out = folders.out;
    constexpr int Files = 1300;
    std::vector<std::vector<std::uint8_t>> bytes(Files + 1);
    for (int k = 1; k <= Files; ++k) {
        const auto path = song / ("k" + std::to_string(k) + ".ogg");
        test::makeOggVorbis(path, 1, 32 + k, 8000);
        bytes[static_cast<std::size_t>(k)] = test::readFile(path);
    }

    // Code c of a chart names file first + c - 1; measure c / 8 holds it at
    // c % 8 eighths (a long note: from 2(c % 8) to 2(c % 8) + 1 sixteenths),
    // on one of the seven keys.
    const char* keys[] = {"1", "2", "3", "4", "5", "8", "9"};
    const auto makeChart = [&](const char* name, int level, int first, int codes, bool longNotes) {
        std::string text = "#PLAYER 1\n#TITLE Many\n#BPM 150\n#PLAYLEVEL " + std::to_string(level) + "\n";
        for (int c = 1; c <= codes; ++c) {
            text += "#WAV" + codeText(c) + " k" + std::to_string(first + c - 1) + ".ogg\n";
            const std::string measure = std::string(c / 8 < 10 ? "00" : c / 8 < 100 ? "0" : "") + std::to_string(c / 8);
            std::string data(longNotes ? 32 : 16, '0');
            const std::size_t at = longNotes ? 4 * static_cast<std::size_t>(c % 8) : 2 * static_cast<std::size_t>(c % 8);
            data.replace(at, 2, codeText(c));
            if (longNotes)
                data.replace(at + 2, 2, codeText(c));
            text += "#" + measure + (longNotes ? "5" : "1") + keys[c % 7] + ":" + data + "\n";
        }
        writeText(song / name, text);
    };
    makeChart("a.bme", 1, 1, 650, false);
    makeChart("b.bme", 5, 651, 650, false);
    makeChart("c.bme", 9, 6, 1295, true);
    const int firsts[] = {1, 651, 6};
    const std::size_t cellsOf[] = {650, 650, 2 * 1295};

    VectorLogSink log;
    const ConversionResult result = convertSong(song, out, log);
    ASSERT_FALSE(result.stopped) << result.stopMessage;
    ASSERT_FALSE(result.ojnFailed || result.ojmFailed) << result.ojnError << result.ojmError;
    const OjnFile ojn = ReadOjn((out / "o2ma100.ojn").string());
    M30File ojm = ReadM30((out / "o2ma100.ojm").string());
    ASSERT_EQ(ojm.sampleCount, Files);
    // As the readers number the records: codec 0 holds sample 1000 + reference.
    std::map<int, const M30SampleRecord*> records;
    for (M30SampleRecord& record : ojm.samples) {
        ASSERT_TRUE(Descramble(record.data, ojm.encryption));
        records[(record.kind == 0 ? 1000 : 0) + record.reference] = &record;
    }

    std::set<int> types;
    for (int d = EX; d <= HX; ++d) {
        SCOPED_TRACE("difficulty " + std::to_string(d));
        std::size_t cells = 0;
        for (const OjnPackage& package : ojn.packages[static_cast<std::size_t>(d)]) {
            if (!ojn_channel::IsLane(package.channel))
                continue;
            for (std::size_t i = 0; i < package.cells.size(); ++i) {
                const std::uint16_t value = package.sampleAt(i);
                if (value == 0)
                    continue;
                ++cells;
                const int type = package.noteTypeAt(i);
                types.insert(type);
                const int number = (type % 8 > 3 ? 1000 : 0) + value - 1;
                const int code = package.measure * 8 + static_cast<int>(i * 8 / package.cells.size());
                const auto record = records.find(number);
                ASSERT_NE(record, records.end()) << "code " << code << " plays sample " << number;
                EXPECT_EQ(record->second->data, bytes[static_cast<std::size_t>(firsts[d] + code - 1)])
                    << "code " << code << " plays sample " << number;
            }
        }
        EXPECT_EQ(cells, cellsOf[d]);
    }
    EXPECT_EQ(types, (std::set<int>{0, 2, 3, 4, 6, 7}));
    EXPECT_EQ(log.lines[log.lines.size() - 2], "    Samples: 1300 packed, 0 converted, 0 not found, 0 unsupported");
}

// A code that no #WAV line defines: its lane notes keep their place and play
// nothing, its background objects are left out, one warning for the chart.
// A chart converted on its own (its samples in numbered slots) keeps them all.
TEST(SongConversion, CodesWithoutWavLinePlayNothing)
{
    TempDir dir;
    const auto song = dir / "song";
    std::filesystem::create_directories(song);
    test::makeOggVorbis(song / "kick.ogg", 1, 400);
    writeText(song / "chart.bme", "#PLAYER 1\n#TITLE U\n#BPM 120\n#WAV01 kick.ogg\n#00111:01ZY\n#00101:FF01\n"
                                  "#00212:ZY\n#WAV02\n#00213:02\n");
    VectorLogSink log;
    const ConversionResult result = convertSong(song, dir.path(), log);
    ASSERT_FALSE(result.stopped) << result.stopMessage;
    const OjnFile ojn = ReadOjn((dir / "o2ma100.ojn").string());
    const M30File ojm = ReadM30((dir / "o2ma100.ojm").string());
    const std::string warning = "  Warning: 4 objects name samples that no #WAV line defines (first at line 5).";
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), warning), 3); // one chart plays all three difficulties
    EXPECT_EQ(playedFiles(ojn, ojm, EX, true), (std::vector<std::string>{"kick", "(silent)", "(silent)", "(silent)"}));
    EXPECT_EQ(playedFiles(ojn, ojm, EX, false), (std::vector<std::string>{"kick"}));
    EXPECT_EQ(ojn.header.noteCount[EX].get(), 4);
    EXPECT_EQ(ojn.header.eventCount[EX].get(), 5);

    ConversionJob job;
    job.faithful = true;
    job.chartPaths[EX] = (song / "chart.bme").string();
    job.outputFolder = dir.path().string();
    DefaultValues(job, dir.path().string());
    VectorLogSink alone;
    ASSERT_FALSE(RunConversion(job, alone).stopped);
    EXPECT_EQ(std::find(alone.lines.begin(), alone.lines.end(), warning), alone.lines.end());
    const OjnFile chartAlone = ReadOjn((dir / "o2ma100.ojn").string());
    EXPECT_EQ(chartAlone.header.eventCount[EX].get(), 6);
}

TEST(SongConversion, TitlesInShiftJisAndEucKrComeOutInCp949)
{
    // "凋花" and "한국어 노래": both in CP949's repertoire.
    const std::string japanese = "\xE5\x87\x8B\xE8\x8A\xB1 \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88";
    const std::string korean = "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xEB\x85\xB8\xEB\x9E\x98";
    const struct {
        const char* encoding;
        const std::string& title;
    } cases[] = {{"CP932", japanese}, {"CP949", korean}};
    for (const auto& c : cases) {
        TempDir dir;
        const auto song = dir / "song";
        std::filesystem::create_directories(song);
        const std::string bytes = EncodeText(c.title, c.encoding, 100).bytes;
        writeText(song / "chart.bme", "#PLAYER 1\n#TITLE " + bytes + " [HYPER]\n#ARTIST " + bytes
                                          + "\n#BPM 150\n#00111:01\n");
        VectorLogSink log;
        const ConversionResult result = convertSong(song, dir.path(), log);
        ASSERT_FALSE(result.stopped) << result.stopMessage;
        const OjnFile ojn = ReadOjn((dir / "o2ma100.ojn").string());
        const std::string title(reinterpret_cast<const char*>(ojn.header.title.data()));
        const std::string artist(reinterpret_cast<const char*>(ojn.header.artist.data()));
        EXPECT_EQ(title, EncodeText(c.title, "CP949", 63).bytes) << c.encoding;
        EXPECT_EQ(DecodeText(title, "CP949"), c.title) << c.encoding;
        EXPECT_EQ(DecodeText(artist, "CP949"), c.title) << c.encoding;
    }
}

// Every chart of the real corpus as a song folder of its own, its samples
// made for the names its #WAV lines give: every difficulty filled, every
// note's sample in the container, and the files as the readers need them
// (packages of at most 192 cells, sizes exact).
TEST(SongConversion, RealChartsConvertAsSongFolders)
{
    const auto corpus = test::corpusDir();
    if (!std::filesystem::is_directory(corpus))
        GTEST_SKIP() << "no chart corpus at " << corpus;
    TempDir work;
    test::makeOggVorbis(work / "one.ogg", 1, 300);
    const auto sample = test::readFile(work / "one.ogg");
    int songs = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
        const std::string extension = entry.path().extension().string();
        if (extension != ".bms" && extension != ".bme")
            continue;
        const auto song = work / entry.path().stem().string();
        std::filesystem::create_directories(song);
        std::filesystem::copy_file(entry.path(), song / entry.path().filename());
        const BmsDocument document = BmsDocument::Read(entry.path().string());
        for (const auto& wav : document.definitions().wav)
            if (wav && !wav->empty() && wav->find_first_of("/\\") == std::string_view::npos)
                test::writeFile(song / std::string(*wav), sample);

        VectorLogSink log;
        const ConversionResult result = convertSong(song, song, log);
        if (result.stopped) {
            // Only a chart that stops the reading itself (no #BPM) may stop a song.
            EXPECT_NE(result.stopMessage.find("base tempo"), std::string::npos)
                << entry.path().filename() << ": " << result.stopMessage;
            continue;
        }
        ++songs;
        ASSERT_FALSE(result.ojnFailed || result.ojmFailed) << entry.path().filename();
        const OjnFile ojn = ReadOjn((song / "o2ma100.ojn").string());
        const M30File ojm = ReadM30((song / "o2ma100.ojm").string());
        EXPECT_EQ(ojm.fileSize, std::filesystem::file_size(song / "o2ma100.ojm"));
        EXPECT_EQ(static_cast<std::size_t>(ojm.sampleCount), ojm.samples.size());
        const auto title = document.header("TITLE");
        if (title && !title->empty()) {
            EXPECT_NE(std::string(reinterpret_cast<const char*>(ojn.header.title.data())), "")
                << entry.path().filename();
        }
        for (int d = EX; d <= HX; ++d) {
            const auto& packages = ojn.packages[static_cast<std::size_t>(d)];
            EXPECT_FALSE(packages.empty()) << entry.path().filename() << " difficulty " << d;
            for (const std::string& file : playedFiles(ojn, ojm, d, true))
                EXPECT_NE(file, "(silent)") << entry.path().filename() << " difficulty " << d;
            for (const auto& package : packages)
                EXPECT_LE(package.cells.size(), MaxPlayableCellCount) << entry.path().filename();
        }
    }
    EXPECT_GE(songs, 5);
}

} // namespace
} // namespace tarnwell

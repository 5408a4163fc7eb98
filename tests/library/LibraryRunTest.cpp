#include "library/LibraryRun.h"

#include "core/OutputFolderLock.h"
#include "core/TextEncoding.h"
#include "formats/M30Reader.h"
#include "formats/OjnHeader.h"
#include "library/LibraryManifest.h"
#include "library/LibraryFixtures.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <map>

namespace tarnwell {
namespace {

using namespace test;
namespace fs = std::filesystem;
using Result = LibrarySongReport::Result;

const LibrarySongReport* rowOf(const LibraryOutcome& outcome, const std::string& titleOrSource)
{
    for (const auto& row : outcome.rows)
        if (row.title == titleOrSource || row.source.find(titleOrSource) != std::string::npos)
            return &row;
    return nullptr;
}

LibraryOutcome run(const std::vector<fs::path>& sources, const fs::path& output, unsigned jobs = 2)
{
    LibraryOptions options;
    options.sources = sources;
    options.outputFolder = output;
    options.jobs = jobs;
    return RunLibrary(options);
}

// Samples named in Japanese: the chart writes their names in Shift_JIS, and
// so does the zip (no UTF-8 flag), as archives made on Japanese systems do.
std::vector<FileBytes> japaneseSong()
{
    const std::string a = EncodeText("\xE5\xA4\xAA\xE9\xBC\x93.ogg", "CP932", 100).bytes; // 太鼓.ogg
    const std::string b = EncodeText("\xE3\x82\xB7\xE3\x83\xB3\xE3\x83\x90\xE3\x83\xAB.ogg", "CP932", 100).bytes;
    return songFiles("Beta/", "Beta", {a, b, "kick.ogg"});
}

TEST(LibraryRun, ConvertsFoldersAndArchivesAndRerunsOnlyWhatChanged)
{
    TempDir dir;
    const fs::path output = dir / "out";
    writeFolder(dir / "lib", songFiles("Alpha/", "Alpha", {"a1.ogg", "a2.ogg"}));
    fs::create_directories(dir / "lib" / "Alpha" / "not a song");
    writeArchive(dir / "japanese.zip", "zip", "", japaneseSong());
    writeArchive(dir / "gamma.7z", "7zip", "", songFiles("", "Gamma", {"g.ogg"}));
    writeArchive(dir / "delta.tar.gz", "gnutar", "gzip", songFiles("Delta/", "Delta", {"d1.ogg", "d2.ogg", "d3.ogg"}));
    writeArchive(dir / "damaged.zip", "zip", "", songFiles("", "Damaged", {"x.ogg"}));
    auto damaged = readFile(dir / "damaged.zip");
    std::fill(damaged.begin() + 40, damaged.begin() + 400, 0x5A);
    damaged.resize(damaged.size() - 30);
    writeFile(dir / "damaged.zip", damaged);
    auto escaping = songFiles("", "Escaping", {"e.ogg"});
    escaping.push_back({"../outside.ogg", oggSample(0)});
    writeArchive(dir / "escaping.zip", "zip", "", escaping);
    fs::create_directories(dir / "empty");

    const std::vector<fs::path> sources{dir / "lib",          dir / "japanese.zip", dir / "gamma.7z",
                                        dir / "delta.tar.gz", dir / "damaged.zip",  dir / "escaping.zip",
                                        dir / "empty"};
    const LibraryOutcome first = run(sources, output);
    EXPECT_EQ(first.converted, 4);
    EXPECT_EQ(first.failed, 3);
    // New songs take IDs in the order of their sources' paths.
    const std::map<std::string, int> ids{{"Delta", 100}, {"Gamma", 101}, {"Beta", 102}, {"Alpha", 103}};
    const std::map<std::string, int> samples{{"Beta", 3}, {"Delta", 3}, {"Gamma", 1}, {"Alpha", 2}};
    for (const auto& [title, id] : ids) {
        const LibrarySongReport* row = rowOf(first, title);
        ASSERT_NE(row, nullptr) << title;
        EXPECT_EQ(row->result, Result::Converted) << title << ": " << row->reason;
        EXPECT_EQ(row->id, id) << title;
        EXPECT_EQ(row->packed, samples.at(title)) << title;
        EXPECT_EQ(row->missing, 0) << title;
        EXPECT_EQ(row->notes[0], samples.at(title)) << title;
        const M30File ojm = ReadM30((output / ("o2ma" + std::to_string(id) + ".ojm")).string());
        EXPECT_EQ(ojm.sampleCount, samples.at(title)) << title;
    }
    const std::map<std::string, std::string> failures{{"damaged.zip", "is damaged"},
                                                      {"escaping.zip", "leads out of it (\"../outside.ogg\")"},
                                                      {"empty", "holds no BMS chart"}};
    for (const auto& [source, reason] : failures) {
        const LibrarySongReport* row = rowOf(first, source);
        ASSERT_NE(row, nullptr) << source;
        EXPECT_EQ(row->result, Result::Failed) << source;
        EXPECT_NE(row->reason.find(reason), std::string::npos) << row->reason;
        EXPECT_EQ(row->id, 0);
    }
    const auto outputs = fileNames(output);
    EXPECT_EQ(outputs.size(), 10u); // four songs, the manifest and the folder's lock file, nothing else

    // A rerun converts nothing; a changed chart converts its song again under its ID.
    const auto before = readFile(output / "o2ma103.ojn");
    const LibraryOutcome second = run(sources, output);
    EXPECT_EQ(second.converted, 0);
    EXPECT_EQ(second.unchanged, 4);
    EXPECT_EQ(rowOf(second, "Alpha")->id, 103);

    auto alpha = songFiles("Alpha/", "Alpha", {"a1.ogg", "a2.ogg"});
    alpha[0].bytes = textBytes(readText(dir / "lib" / "Alpha" / "song.bme") + "#00112:0102\n");
    writeFolder(dir / "lib", {alpha[0]});
    const LibraryOutcome third = run(sources, output);
    EXPECT_EQ(third.converted, 1);
    EXPECT_EQ(third.unchanged, 3);
    const LibrarySongReport* changed = rowOf(third, "Alpha");
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->result, Result::Converted);
    EXPECT_EQ(changed->id, 103);
    EXPECT_EQ(changed->notes[0], 4);
    EXPECT_NE(readFile(output / "o2ma103.ojn"), before);

    // A source that is gone keeps its files and is reported.
    fs::remove(dir / "gamma.7z");
    const LibraryOutcome fourth = run(sources, output);
    const LibrarySongReport* gone = rowOf(fourth, "Gamma");
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->result, Result::Vanished);
    EXPECT_EQ(gone->id, 101);
    EXPECT_TRUE(fs::exists(output / "o2ma101.ojm"));
    EXPECT_NE(LibraryManifest::Load(output).find((fs::canonical(dir.path()) / "gamma.7z").generic_string() + "//"),
              nullptr);

    // A song moved to another folder is the same song: it keeps its ID.
    fs::rename(dir / "lib" / "Alpha", dir / "lib" / "Alpha (moved)");
    const LibraryOutcome fifth = run(sources, output);
    EXPECT_EQ(fifth.converted, 1);
    EXPECT_EQ(fifth.vanished, 1); // only gamma.7z
    const LibrarySongReport* movedSong = rowOf(fifth, "Alpha");
    ASSERT_NE(movedSong, nullptr);
    EXPECT_EQ(movedSong->result, Result::Converted);
    EXPECT_EQ(movedSong->id, 103);
    EXPECT_EQ(fileNames(output).size(), 10u);
}

// Songs stored after many other entries of one archive are found and convert
// from the one pass over it, as the songs at its front do.
TEST(LibraryRun, SongsAfterManyEntriesOfAnArchiveConvert)
{
    TempDir dir;
    std::vector<FileBytes> files = songFiles("A front/", "Front", {"f1.ogg", "f2.ogg"});
    for (int i = 0; i < 20'000; ++i)
        files.push_back({"filler/" + std::to_string(i) + ".txt", textBytes("x")});
    for (const char* title : {"Back one", "Back two"}) {
        const auto song = songFiles(std::string(title) + "/", title, {"b1.ogg", "b2.ogg", "b3.ogg"});
        files.insert(files.end(), song.begin(), song.end());
    }
    writeArchive(dir / "pack.zip", "zip", "", files);
    const LibraryOutcome outcome = run({dir / "pack.zip"}, dir / "out");
    EXPECT_EQ(outcome.converted, 3);
    EXPECT_EQ(outcome.failed, 0);
    for (const char* title : {"Back one", "Back two"}) {
        const LibrarySongReport* row = rowOf(outcome, title);
        ASSERT_NE(row, nullptr) << title;
        EXPECT_EQ(row->result, Result::Converted) << row->reason;
        EXPECT_EQ(row->packed, 3) << title;
    }
    EXPECT_EQ(rowOf(outcome, "Front")->packed, 2);
}

// A rerun converts again a song whose files are not the ones it wrote: files
// swapped with another song's (another run's songs put there, say), a file
// of the same size with other bytes. A record without its files' sizes and
// hashes (an older manifest) converts once more, then is unchanged.
TEST(LibraryRun, SongsWhoseFilesAreNotTheirOwnConvertAgain)
{
    TempDir dir;
    const fs::path output = dir / "out";
    writeFolder(dir / "lib", songFiles("A/", "A", {"a1.ogg"}));
    writeFolder(dir / "lib", songFiles("B/", "B", {"b1.ogg", "b2.ogg", "b3.ogg"}));
    writeFolder(dir / "lib", songFiles("C/", "C", {"c1.ogg", "c2.ogg"}));
    ASSERT_EQ(run({dir / "lib"}, output).converted, 3);
    const LibraryManifest manifest = LibraryManifest::Load(output);
    ASSERT_EQ(manifest.songs.size(), 3u);
    for (const ManifestSong& song : manifest.songs) {
        ASSERT_TRUE(song.outputs.has_value()) << song.source;
        EXPECT_EQ((*song.outputs)[1].size, fs::file_size(output / ("o2ma" + std::to_string(song.id) + ".ojm")));
        EXPECT_EQ((*song.outputs)[1].sha256.size(), 64u);
    }
    const auto ojm = [&](int id) { return output / ("o2ma" + std::to_string(id) + ".ojm"); };
    const auto ojn = [&](int id) { return output / ("o2ma" + std::to_string(id) + ".ojn"); };
    const auto original100 = readFile(ojm(100));
    const auto original101 = readFile(ojm(101));

    // 100 and 101 swap their files; 102's chart file keeps its size, not its bytes.
    fs::rename(ojm(100), dir / "swap");
    fs::rename(ojm(101), ojm(100));
    fs::rename(dir / "swap", ojm(101));
    auto chart = readFile(ojn(102));
    chart[10] ^= 0x01;
    writeFile(ojn(102), chart);
    const LibraryOutcome second = run({dir / "lib"}, output);
    EXPECT_EQ(second.converted, 3);
    EXPECT_EQ(second.unchanged, 0);
    EXPECT_EQ(readFile(ojm(100)), original100);
    EXPECT_EQ(readFile(ojm(101)), original101);
    EXPECT_EQ(run({dir / "lib"}, output).unchanged, 3);

    // An older manifest: no "files" in its songs.
    const fs::path manifestFile = output / LibraryManifestName;
    const std::string text = readText(manifestFile);
    QJsonObject document = QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
    QJsonArray songs = document.value("songs").toArray();
    ASSERT_EQ(songs.size(), 3);
    for (qsizetype i = 0; i < songs.size(); ++i) {
        QJsonObject song = songs.at(i).toObject();
        song.remove("files");
        songs.replace(i, song);
    }
    document["songs"] = songs;
    writeFile(manifestFile, textBytes(QJsonDocument(document).toJson().toStdString()));
    ASSERT_FALSE(LibraryManifest::Load(output).songs.front().outputs.has_value());
    const LibraryOutcome older = run({dir / "lib"}, output);
    EXPECT_EQ(older.converted, 3);
    EXPECT_EQ(run({dir / "lib"}, output).unchanged, 3);
}

// The same song from a folder and from an archive: the same chart file, and
// the same samples in the container (in the archive's order).
TEST(LibraryRun, ArchiveSongConvertsAsItsFolder)
{
    TempDir dir;
    const auto files = songFiles("Song/", "Same", {"one.ogg", "sub/two.ogg", "three.ogg"});
    writeFolder(dir / "folder", files);
    writeArchive(dir / "song.zip", "zip", "", files);
    const LibraryOutcome outcome = run({dir / "folder", dir / "song.zip"}, dir / "out", 1);
    ASSERT_EQ(outcome.converted, 2);
    // Past the header (which names the song's ID): notes and pictures.
    auto body = [&](int id) {
        auto bytes = readFile(dir / "out" / ("o2ma" + std::to_string(id) + ".ojn"));
        bytes.erase(bytes.begin(), bytes.begin() + OjnHeaderSize);
        return bytes;
    };
    EXPECT_EQ(body(100), body(101));
    auto records = [&](int id) {
        std::map<int, std::vector<std::uint8_t>> byReference;
        for (const auto& record : ReadM30((dir / "out" / ("o2ma" + std::to_string(id) + ".ojm")).string()).samples)
            byReference[record.reference] = record.data;
        return byReference;
    };
    EXPECT_EQ(records(100), records(101));
    EXPECT_EQ(records(100).size(), 3u);
}

// A song whose container cannot be written (a full disk here) fails alone,
// and its chart file, already written, goes again; so does a song whose
// chart stops the reading, before anything is written.
TEST(LibraryRun, FailedSongLeavesNoFileBehind)
{
    TempDir dir;
    writeFolder(dir / "lib", songFiles("Big/", "Big", {"a.ogg", "b.ogg", "c.ogg"}));
    writeFolder(dir / "lib", songFiles("Small/", "Small", {}));
    writeFolder(dir / "lib", {{"NoTempo/song.bme", textBytes("#TITLE NoTempo\n#BPM 0\n#00111:01\n")}});
    LibraryOutcome outcome;
    {
        FileSizeLimit limit(6000);
        outcome = run({dir / "lib"}, dir / "out");
    }
    const LibrarySongReport* big = rowOf(outcome, "Big");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->result, Result::Failed);
    EXPECT_EQ(big->reason.rfind("Couldn't open OJM file for output.", 0), 0u) << big->reason;
    // A chart that stops the reading fails its song alone.
    const LibrarySongReport* noTempo = rowOf(outcome, "NoTempo");
    ASSERT_NE(noTempo, nullptr);
    EXPECT_EQ(noTempo->result, Result::Failed);
    EXPECT_EQ(noTempo->reason, "The chart has no base tempo: a \"#BPM \" line is missing or 0.");
    EXPECT_EQ(rowOf(outcome, "Small")->result, Result::Converted);
    EXPECT_EQ(fileNames(dir / "out"), (std::vector<std::string>{OutputFolderLockName, "o2ma102.ojm", "o2ma102.ojn", "tarnwell-library.json"}));
}

// Zips as the archivers of Japanese and Korean Windows make them (written
// here byte for byte: names as code-page bytes, no UTF-8 flag): the chart,
// in the same code page, names one sample ".wav" that the zip holds as
// ".ogg", one in a folder through "\" (with "表", whose second byte is
// that of "\", in CP932) and one in the plain way. Every sample is packed,
// and the title and artist read as written.
TEST(LibraryRun, ZipsOfWindowsArchiversPackEverySample)
{
    struct Case {
        const char* encoding;
        const char* folder;
        const char* chartName;
        const char* title;
        const char* artist;
        // As the chart names them, and as the zip holds them.
        std::vector<std::pair<std::string, std::string>> samples;
    };
    const std::vector<Case> cases{
        {"CP932", "曲", "譜面.bms", "夜明けの歌", "ななひら",
         {{"キック.wav", "キック.ogg"}, {"音\\表.ogg", "音/表.ogg"}, {"ソング.ogg", "ソング.ogg"}}},
        {"CP949", "노래", "채보.bms", "凋落", "하늘",
         {{"드럼.wav", "드럼.ogg"}, {"소리\\킥.ogg", "소리/킥.ogg"}, {"똠방.ogg", "똠방.ogg"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        TempDir dir;
        const auto inCodePage = [&](const std::string& utf8) {
            const EncodedText text = EncodeText(utf8, c.encoding, 1000);
            EXPECT_FALSE(text.replaced) << utf8;
            return text.bytes;
        };
        std::string chart = "#PLAYER 1\r\n#TITLE " + inCodePage(c.title) + "\r\n#ARTIST " + inCodePage(c.artist)
                          + "\r\n#BPM 120\r\n#PLAYLEVEL 3\r\n";
        const std::string folder = inCodePage(c.folder) + "/";
        std::vector<FileBytes> entries{{folder, {}}};
        std::string notes;
        for (std::size_t i = 0; i < c.samples.size(); ++i) {
            const std::string code = "0" + std::to_string(i + 1);
            chart += "#WAV" + code + " " + inCodePage(c.samples[i].first) + "\r\n";
            notes += code;
            if (const auto slash = c.samples[i].second.find('/'); slash != std::string::npos)
                entries.push_back({folder + inCodePage(c.samples[i].second.substr(0, slash + 1)), {}});
            entries.push_back({folder + inCodePage(c.samples[i].second), oggSample(static_cast<int>(i))});
        }
        chart += "#00111:" + notes + "\r\n";
        entries.insert(entries.begin() + 1, {folder + inCodePage(c.chartName), textBytes(chart)});
        for (const FileBytes& entry : entries)
            EXPECT_FALSE(IsValidUtf8(entry.name)) << entry.name;
        writeFile(dir / "pack.zip", windowsZipBytes(entries));

        const LibraryOutcome outcome = run({dir / "pack.zip"}, dir / "out", 1);
        ASSERT_EQ(outcome.rows.size(), 1u);
        const LibrarySongReport& row = outcome.rows[0];
        EXPECT_EQ(row.result, Result::Converted) << row.reason;
        EXPECT_EQ(row.source, "pack.zip/" + std::string(c.folder));
        EXPECT_EQ(row.title, c.title);
        EXPECT_EQ(row.artist, c.artist);
        EXPECT_EQ(row.notes[0], 3);
        EXPECT_EQ(row.packed, 3);
        EXPECT_EQ(row.missing, 0);
        EXPECT_EQ(ReadM30((dir / "out" / "o2ma100.ojm").string()).sampleCount, 3);
    }
}

// The charts' text encoding chosen for a run: a song converted under
// another choice converts again under its ID, one under the same is unchanged.
TEST(LibraryRun, AnotherChartEncodingConvertsTheSongAgain)
{
    TempDir dir;
    const std::string title = EncodeText("夜明けの歌", "CP932", 100).bytes;
    writeFolder(dir / "lib", songFiles("Song/", title, {"a.ogg"}));
    const auto runWith = [&](const std::string& chartEncoding) {
        LibraryOptions options;
        options.sources = {dir / "lib"};
        options.outputFolder = dir / "out";
        options.chartEncoding = chartEncoding;
        return RunLibrary(options);
    };
    const struct {
        const char* chosen;
        bool converted;
        std::string title;
    } runs[] = {
        {"", true, "夜明けの歌"},
        {"", false, "夜明けの歌"},
        {"CP949", true, DecodeText(title, "CP949")},
        {"CP949", false, DecodeText(title, "CP949")},
        {"", true, "夜明けの歌"},
    };
    for (const auto& r : runs) {
        const LibraryOutcome outcome = runWith(r.chosen);
        ASSERT_EQ(outcome.rows.size(), 1u);
        EXPECT_EQ(outcome.rows[0].result, r.converted ? Result::Converted : Result::Unchanged) << r.chosen;
        EXPECT_EQ(outcome.rows[0].id, 100);
        EXPECT_EQ(outcome.rows[0].title, r.title) << r.chosen;
    }
}

// Folders unpacked without decoding keep Shift_JIS names, which are no
// UTF-8: the manifest still knows the song on the next run.
TEST(LibraryRun, FolderNamedInShiftJisIsKnownOnTheNextRun)
{
    TempDir dir;
    const std::string name = EncodeText("\xE6\x9B\xB2", "CP932", 10).bytes + "%1"; // 曲%1
    writeFolder(dir / "lib", songFiles(name + "/", "Kyoku", {"a.ogg"}));
    EXPECT_EQ(run({dir / "lib"}, dir / "out").converted, 1);
    const LibraryOutcome again = run({dir / "lib"}, dir / "out");
    EXPECT_EQ(again.unchanged, 1);
    EXPECT_EQ(again.rows.at(0).id, 100);
    fs::remove_all(dir / "lib" / name);
    writeFolder(dir / "lib", songFiles("Other/", "Other", {"a.ogg"}));
    const LibraryOutcome gone = run({dir / "lib"}, dir / "out");
    EXPECT_EQ(gone.vanished, 1);
    EXPECT_EQ(rowOf(gone, "Other")->id, 101);
}

TEST(LibraryRun, RefusesArchiveSongsPastTheLimitsUnread)
{
    TempDir dir;
    writeArchive(dir / "big.zip", "zip", "", songFiles("", "Big", {"a.ogg", "b.ogg", "c.ogg"}));
    struct Case {
        std::uint64_t bytes;
        std::size_t entries;
        const char* reason;
    };
    for (const Case& c : {Case{1000, 100, "(--max-song-size)"}, Case{DefaultMaxSongBytes, 3, "(--max-song-entries)"}}) {
        LibraryOptions options;
        options.sources = {dir / "big.zip"};
        options.outputFolder = dir / "out";
        options.maxSongBytes = c.bytes;
        options.maxSongEntries = c.entries;
        const LibraryOutcome outcome = RunLibrary(options);
        ASSERT_EQ(outcome.rows.size(), 1u);
        EXPECT_EQ(outcome.rows[0].result, Result::Failed);
        EXPECT_NE(outcome.rows[0].reason.find(c.reason), std::string::npos) << outcome.rows[0].reason;
        EXPECT_EQ(fileNames(dir / "out"), std::vector<std::string>{OutputFolderLockName});
    }
}

} // namespace
} // namespace tarnwell

// tarnwell-cli library run as a separate process, as scripts run it.
#include "CliProcess.h"
#include "core/OutputFolderLock.h"
#include "library/LibraryFixtures.h"
#include "library/LibraryManifest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

namespace tarnwell {
namespace {

namespace fs = std::filesystem;
using namespace test;

TEST(LibraryCli, ExitCodesTableReportAndRerun)
{
    TempDir dir;
    writeFolder(dir / "lib", songFiles("One/", "First Song", {"a.ogg", "b.ogg"}));
    writeArchive(dir / "broken.zip", "zip", "", songFiles("", "Broken", {"x.ogg"}));
    auto broken = readFile(dir / "broken.zip");
    broken.resize(broken.size() / 2);
    writeFile(dir / "broken.zip", broken);

    // Some songs failed: 2, each failure named with its reason.
    const CliRun some = runCli({"library", "lib", "broken.zip", "--output", "out", "--report", "report.json"}, dir.path());
    EXPECT_EQ(some.exitCode, 2) << some.err;
    EXPECT_EQ(some.out.rfind("  - Wrote o2ma100.ojn and o2ma100.ojm in out.\n ID  Title", 0), 0u) << some.out;
    EXPECT_NE(some.out.find("\n100  First Song"), std::string::npos) << some.out;
    EXPECT_NE(some.out.find("broken.zip"), std::string::npos);
    EXPECT_NE(some.out.find("is damaged"), std::string::npos);
    // Without a terminal: one line per song on stderr.
    EXPECT_NE(some.err.find("First Song"), std::string::npos) << some.err;
    const std::string report = readText(dir / "report.json");
    EXPECT_NE(report.find("\"First Song\""), std::string::npos) << report;
    EXPECT_NE(report.find("is damaged"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "out" / "o2ma100.ojm"));
    EXPECT_TRUE(fs::exists(dir / "out" / "tarnwell-library.json"));

    // Every song converted or unchanged: 0; nothing converted again.
    const CliRun again = runCli({"library", "lib", "--output", "out", "--report", "report.csv"}, dir.path());
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.out.find("unchanged"), std::string::npos) << again.out;
    EXPECT_EQ(again.out.find("Wrote"), std::string::npos) << again.out;
    EXPECT_NE(readText(dir / "report.csv").find("First Song"), std::string::npos);

    // Nothing could be done: 1.
    const CliRun nothing = runCli({"library", "broken.zip", "--output", "out2"}, dir.path());
    EXPECT_EQ(nothing.exitCode, 1) << nothing.out;
    const CliRun toFile = runCli({"library", "lib", "--output", "report.csv"}, dir.path());
    EXPECT_EQ(toFile.exitCode, 1);
    EXPECT_EQ(toFile.err, "The output \"report.csv\" is a file, not a folder.\n");
    EXPECT_EQ(toFile.out, "");

    // Usage errors: 64, before anything is done.
    const std::vector<std::vector<std::string>> usage{
        {"library", "lib", "--output", "out3", "--first-id", "x"},
        {"library", "lib"},
        {"library", "--output", "out3"},
        {"library", "lib", "--output", "out3", "--report", "report.txt"},
        {"library", "lib", "--output", "out3", "--jobs", "0"},
        {"library", "lib", "--output", "out3", "--max-song-size", "lots"},
        {"library", "lib", "--output", "out3", "--shuffle"},
        {"library", "lib", "--output", "out3", "--chart-encoding", "latin1"},
    };
    for (const auto& args : usage) {
        const CliRun bad = runCli(args, dir.path());
        EXPECT_EQ(bad.exitCode, 64) << args.back();
        EXPECT_NE(bad.err.find("--help"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(dir / "out3"));
}

// A run killed in the middle of a song (SIGKILL, as a closed terminal does):
// the songs done are kept, the next run converts the rest under the IDs the
// first one gave them, and nothing else is left in the output folder.
TEST(LibraryCli, RunKilledMidSongIsTakenUpByTheNext)
{
    TempDir dir;
    for (const char* name : {"A", "B", "C"})
        writeFolder(dir / "lib", songFiles(std::string(name) + "/", std::string("Song ") + name, {"a.ogg", "b.ogg"}));
    const std::vector<std::string> args{"library", (dir / "lib").string(), "--output", (dir / "out").string(),
                                        "--jobs", "1"};
    const Child killed = runAndKill(args, {"TARNWELL_TEST_STOP_AT=o2ma101.ojm:bytes:100"}, dir.path(), dir / "out");
    ASSERT_TRUE(killed.stopped);
    ASSERT_TRUE(killed.killed);
    EXPECT_EQ(killed.namesWhileStopped,
              (std::vector<std::string>{OutputFolderLockName, "o2ma100.ojm", "o2ma100.ojn", "o2ma101.ojn",
                                        "tarnwell-library.json"}));

    const CliRun next = runCli(args, dir.path());
    EXPECT_EQ(next.exitCode, 0) << next.err;
    const auto lines = next.outLines();
    ASSERT_EQ(lines.size(), 6u) << next.out;
    const std::string out = (dir / "out").string();
    EXPECT_EQ(lines[0], "  - Wrote o2ma101.ojn and o2ma101.ojm in " + out + ".");
    EXPECT_EQ(lines[1], "  - Wrote o2ma102.ojn and o2ma102.ojm in " + out + ".");
    for (const auto& [line, start] : std::vector<std::pair<std::string, std::string>>{
             {lines[3], "100  Song A"}, {lines[4], "101  Song B"}, {lines[5], "102  Song C"}})
        EXPECT_EQ(line.rfind(start, 0), 0u) << line;
    EXPECT_NE(lines[3].find("unchanged"), std::string::npos);
    EXPECT_NE(lines[4].find("converted"), std::string::npos);
    EXPECT_EQ(fileNames(dir / "out"),
              (std::vector<std::string>{OutputFolderLockName, "o2ma100.ojm", "o2ma100.ojn", "o2ma101.ojm",
                                        "o2ma101.ojn", "o2ma102.ojm", "o2ma102.ojn", "tarnwell-library.json"}));
    EXPECT_EQ(readText(dir / "out" / "tarnwell-library.json").find("pending"), std::string::npos);
}

// Escape codes in a chart's title (retitle the window, turn the text red, a
// C1 control) reach no terminal: `library`'s progress lines and table,
// `song`'s log and `inspect` show them escaped.
TEST(LibraryCli, ControlCharactersOfChartsAreShownEscaped)
{
    TempDir dir;
    const std::string title = "\x1b]0;X\a\x1b[31mR\xC2\x9B";
    const std::string shown = "\\x1b]0;X\\x07\\x1b[31mR\\x9b";
    writeFolder(dir / "lib", songFiles("Song/", title, {"a.ogg"}));
    const auto noControls = [](const std::string& text) {
        return std::none_of(text.begin(), text.end(), [](char c) { return c == '\x1b' || c == '\a'; })
               && text.find("\xC2\x9B") == std::string::npos;
    };
    const CliRun library = runCli({"library", "lib", "--output", "out"}, dir.path());
    EXPECT_EQ(library.exitCode, 0) << library.err;
    EXPECT_TRUE(noControls(library.out)) << library.out;
    EXPECT_TRUE(noControls(library.err)) << library.err;
    EXPECT_NE(library.out.find("100  " + shown), std::string::npos) << library.out;
    EXPECT_NE(library.err.find("[1/1] 100 " + shown + " - Artist: converted"), std::string::npos) << library.err;

    fs::create_directory(dir / "song-out");
    const CliRun song = runCli({"song", "lib/Song", "--output", "song-out"}, dir.path());
    EXPECT_EQ(song.exitCode, 0) << song.err;
    EXPECT_TRUE(noControls(song.out)) << song.out;
    EXPECT_TRUE(noControls(song.err)) << song.err;

    const CliRun inspect = runCli({"inspect", "out/o2ma100.ojn"}, dir.path());
    EXPECT_EQ(inspect.exitCode, 0) << inspect.err;
    EXPECT_TRUE(noControls(inspect.out)) << inspect.out;
}

// The exit code of a child started with StartCli; -1 when it did not exit.
int exitCodeOf(pid_t pid)
{
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What a child wrote to `file` so far ("" before it opened it).
std::string textSoFar(const fs::path& file)
{
    std::error_code error;
    return fs::exists(file, error) ? readText(file) : std::string();
}

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// What an output folder holds after library runs: every song a pair of
// files under its own ID, and the manifest naming each of them once.
void expectSongPairs(const fs::path& out, std::size_t songs)
{
    const LibraryManifest manifest = LibraryManifest::Load(out);
    EXPECT_EQ(manifest.songs.size(), songs);
    std::set<int> ids;
    for (const ManifestSong& song : manifest.songs) {
        EXPECT_FALSE(song.pending) << song.source;
        ids.insert(song.id);
        EXPECT_TRUE(fs::is_regular_file(out / ("o2ma" + std::to_string(song.id) + ".ojn"))) << song.id;
        EXPECT_TRUE(fs::is_regular_file(out / ("o2ma" + std::to_string(song.id) + ".ojm"))) << song.id;
    }
    EXPECT_EQ(ids.size(), manifest.songs.size());
    EXPECT_EQ(fileNames(out).size(), 2 * songs + 2) << "the songs, the manifest and the lock file";
}

// Two runs started at once into one folder, of 4 and of 3 different songs:
// the second waits for the first and gives out IDs from what it wrote, so
// both runs' songs stay, every time.
TEST(LibraryCli, TwoRunsAtOnceIntoOneFolderKeepEachOthersSongs)
{
    TempDir dir;
    for (int song = 0; song < 7; ++song)
        writeFolder(dir / (song < 4 ? "first" : "second"),
                    songFiles("S" + std::to_string(song) + "/", "Song " + std::to_string(song), {"a.ogg"}));
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const fs::path out = dir / ("out" + std::to_string(round));
        std::vector<pid_t> runs;
        for (const char* source : {"first", "second"})
            runs.push_back(StartCli({"library", (dir / source).string(), "--output", out.string(), "--jobs", "1"},
                                    dir / (std::string(source) + ".out"), dir / (std::string(source) + ".err")));
        for (const pid_t run : runs)
            EXPECT_EQ(exitCodeOf(run), 0);
        for (const char* source : {"first", "second"}) {
            const std::string err = readText(dir / (std::string(source) + ".err"));
            EXPECT_LE(occurrences(err, "Waiting for another run in " + out.string() + " to end...\n"), 1u) << err;
        }
        expectSongPairs(out, 7);
    }
}

// A run stopped while it holds the folder: the next one says once that it
// waits, and goes on as soon as the first is killed (the system lets go of
// a dead process's lock); the first one's songs are taken up when it runs again.
TEST(LibraryCli, ARunWaitsForTheFolderAndAKilledRunBlocksNothing)
{
    TempDir dir;
    for (int song = 0; song < 5; ++song)
        writeFolder(dir / (song < 2 ? "first" : "second"),
                    songFiles("S" + std::to_string(song) + "/", "Song " + std::to_string(song), {"a.ogg"}));
    const fs::path out = dir / "out";
    const auto args = [&](const char* source) {
        return std::vector<std::string>{"library", (dir / source).string(), "--output", out.string(), "--jobs", "1"};
    };
    const pid_t first = StartCli(args("first"), dir / "first.out", dir / "first.err", [] {
        return putenv(const_cast<char*>("TARNWELL_TEST_STOP_AT=o2ma100.ojm:bytes:100")) == 0;
    });
    int status = 0;
    ASSERT_EQ(waitpid(first, &status, WUNTRACED), first);
    ASSERT_TRUE(WIFSTOPPED(status));

    const pid_t second = StartCli(args("second"), dir / "second.out", dir / "second.err");
    const std::string waiting = "Waiting for another run in " + out.string() + " to end...\n";
    for (int i = 0; i < 1000 && textSoFar(dir / "second.err").find(waiting) == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(textSoFar(dir / "second.err").rfind(waiting, 0), 0u) << textSoFar(dir / "second.err");
    EXPECT_FALSE(fs::exists(out / "o2ma102.ojn")); // nothing of its own yet

    kill(first, SIGKILL);
    ASSERT_EQ(waitpid(first, &status, 0), first);
    EXPECT_EQ(exitCodeOf(second), 0);
    EXPECT_EQ(occurrences(readText(dir / "second.err"), waiting), 1u);

    const CliRun again = runCli(args("first"), dir.path());
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.err.find("Waiting"), std::string::npos);
    expectSongPairs(out, 5);
}

} // namespace
} // namespace tarnwell

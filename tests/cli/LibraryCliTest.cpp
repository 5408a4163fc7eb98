// tarnwell-cli library run as a separate process, as scripts run it.
#include "CliProcess.h"
#include "library/LibraryFixtures.h"

#include <gtest/gtest.h>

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
              (std::vector<std::string>{"o2ma100.ojm", "o2ma100.ojn", "o2ma101.ojn", "tarnwell-library.json"}));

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
              (std::vector<std::string>{"o2ma100.ojm", "o2ma100.ojn", "o2ma101.ojm", "o2ma101.ojn", "o2ma102.ojm",
                                        "o2ma102.ojn", "tarnwell-library.json"}));
    EXPECT_EQ(readText(dir / "out" / "tarnwell-library.json").find("pending"), std::string::npos);
}

} // namespace
} // namespace tarnwell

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
    EXPECT_NE(some.out.find("First Song"), std::string::npos) << some.out;
    EXPECT_NE(some.out.find("100"), std::string::npos);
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
    EXPECT_NE(readText(dir / "report.csv").find("First Song"), std::string::npos);

    // Nothing could be done: 1.
    const CliRun nothing = runCli({"library", "broken.zip", "--output", "out2"}, dir.path());
    EXPECT_EQ(nothing.exitCode, 1) << nothing.out;

    // Usage errors: 64, before anything is done.
    const std::vector<std::vector<std::string>> usage{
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

} // namespace
} // namespace tarnwell

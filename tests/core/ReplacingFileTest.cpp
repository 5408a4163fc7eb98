// The safe replacement of output files, on real files in a temporary folder.
#include "core/Error.h"
#include "core/ReplacingFile.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace tarnwell {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using Names = std::vector<std::string>;

// The id of a process that has ended (and been waited for).
pid_t endedProcessId()
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    int status = 0;
    waitpid(pid, &status, 0);
    return pid;
}

void replace(const fs::path& target, const std::string& text, Durability durability = Durability::Flush)
{
    ReplacingFile file(target, durability);
    file.write(text.data(), text.size());
    file.commit();
}

TEST(ReplacingFile, EachDurabilityReplacesTheTargetAndLeavesNothingElse)
{
    for (const Durability durability : {Durability::Flush, Durability::FlushDataOnly, Durability::NoFlush}) {
        TempDir dir;
        test::writeText(dir / "song.ojn", "earlier");
        replace(dir / "song.ojn", "new content", durability);
        EXPECT_EQ(test::readText(dir / "song.ojn"), "new content");
        EXPECT_EQ(test::fileNames(dir.path()), Names{"song.ojn"});
        FlushFolder(dir.path());
    }
}

TEST(ReplacingFile, AnAbandonedWriteLeavesTheEarlierFileAndNothingNew)
{
    TempDir dir;
    test::writeText(dir / "song.ojm", "earlier");
    {
        ReplacingFile file(dir / "song.ojm");
        const std::string half(100000, 'x');
        file.write(half.data(), half.size());
        // While it is written, the new file has no name in the folder.
        EXPECT_EQ(test::fileNames(dir.path()), Names{"song.ojm"});
    }
    EXPECT_EQ(test::readText(dir / "song.ojm"), "earlier");
    EXPECT_EQ(test::fileNames(dir.path()), Names{"song.ojm"});
}

TEST(ReplacingFile, AMissingFolderFailsWithTheFileSystemsReason)
{
    TempDir dir;
    try {
        ReplacingFile file(dir / "nowhere" / "song.ojn");
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find("No such file or directory"), std::string::npos) << error.what();
    }
}

// Temporary files ".<target>.<pid>.<n>.tmp" of processes that are gone are
// removed when that target is next replaced in the folder; nothing else is.
TEST(ReplacingFile, RemovesOnlyTheAbandonedTemporariesOfItsTarget)
{
    TempDir dir;
    const std::string dead = std::to_string(endedProcessId());
    const std::string own = std::to_string(getpid());
    const std::vector<std::pair<std::string, bool>> files{
        // name, removed when o2ma3.ojm is replaced
        {".o2ma3.ojm." + dead + ".1.tmp", true},
        {".o2ma3.ojm." + dead + ".17.tmp", true},
        {".o2ma3.ojm.1.0.tmp", false},            // process 1 runs
        {".o2ma3.ojm." + own + ".0.tmp", false},  // this process
        {".o2ma3.ojn." + dead + ".0.tmp", false}, // another target
        {".o2ma3.ojm." + dead + ".tmp", false},
        {".o2ma3.ojm." + dead + ".1.tmp.keep", false},
        {"o2ma3.ojm." + dead + ".1.tmp", false},
        {".o2ma3.ojm.x" + dead + ".1.tmp", false},
        {".o2ma3.ojm." + dead + ".1x.tmp", false},
        {"." + dead + ".1.tmp", false},
        {"notes.txt", false},
    };
    Names kept{"o2ma3.ojm"};
    for (const auto& [name, removed] : files) {
        test::writeText(dir / name, "left");
        if (!removed)
            kept.push_back(name);
    }
    fs::create_directory(dir / (".o2ma3.ojm." + dead + ".2.tmp")); // a folder, not ours
    kept.push_back(".o2ma3.ojm." + dead + ".2.tmp");
    std::sort(kept.begin(), kept.end());

    replace(dir / "o2ma3.ojm", "samples");
    EXPECT_EQ(test::fileNames(dir.path()), kept);

    // The other target's one goes when that target is written.
    replace(dir / "o2ma3.ojn", "chart");
    EXPECT_FALSE(fs::exists(dir / (".o2ma3.ojn." + dead + ".0.tmp")));
    EXPECT_TRUE(fs::exists(dir / ".o2ma3.ojm.1.0.tmp"));
    EXPECT_TRUE(fs::exists(dir / "notes.txt"));
}

} // namespace
} // namespace tarnwell

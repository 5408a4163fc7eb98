// The manifest of a library run on real files: what a rerun reads back, its
// safe replacement, damaged files, and the choice of new song IDs.
#include "library/LibraryManifest.h"

#include "core/Error.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tarnwell {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using Names = std::vector<std::string>;

LibraryManifest sampleManifest()
{
    LibraryManifest manifest;
    // Put out of order: the manifest keeps them sorted by source.
    manifest.put({"/music/\xE6\x9D\xB1\xE6\x96\xB9/Pack.zip//Song \"B\"", 9007199254740993ULL,
                  1765000000123456789LL, "9f86d081884c7d65", 101, "\xE7\xA9\xBA \"sky\"", "Artist, B"});
    manifest.put({"/music/A", 1234, -5, "", 100, "", ""});
    manifest.put({"/music/Pack.7z//", 0, 0, "00ff", 250, "Root song", "C"});
    ManifestSong withFiles{"/music/C", 77, 8, "ab", 300, "C", "D"};
    withFiles.outputs = std::array<ManifestSong::OutputFile, 2>{{{4'294'967'296ULL, std::string(64, 'a')}, {0, ""}}};
    withFiles.packed = 2000;
    withFiles.leftOut = 91; // samples the two banks had no room for
    withFiles.chartEncoding = "CP949";
    manifest.put(withFiles);
    return manifest;
}

TEST(LibraryManifest, ReadsBackWhatItSavedAndSavesTheSameBytesAgain)
{
    TempDir dir;
    const LibraryManifest manifest = sampleManifest();
    manifest.save(dir.path());
    EXPECT_EQ(test::fileNames(dir.path()), Names{LibraryManifestName});

    const LibraryManifest loaded = LibraryManifest::Load(dir.path());
    EXPECT_EQ(loaded.songs, manifest.songs);
    ASSERT_EQ(loaded.songs.size(), 4u);
    EXPECT_EQ(loaded.songs[0].source, "/music/A");
    EXPECT_EQ(loaded.ids(), (std::set<int>{100, 101, 250, 300}));
    EXPECT_FALSE(loaded.songs[0].outputs.has_value());
    EXPECT_TRUE(loaded.find("/music/C")->outputs.has_value());
    EXPECT_EQ(loaded.find("/music/C")->chartEncoding, "CP949");
    EXPECT_EQ(loaded.songs[0].chartEncoding, "");

    const std::string first = test::readText(dir / LibraryManifestName);
    loaded.save(dir.path());
    EXPECT_EQ(test::readText(dir / LibraryManifestName), first);
    EXPECT_EQ(test::fileNames(dir.path()), Names{LibraryManifestName});
}

TEST(LibraryManifest, FindsAndReplacesBySource)
{
    LibraryManifest manifest = sampleManifest();
    ASSERT_NE(manifest.find("/music/A"), nullptr);
    EXPECT_EQ(manifest.find("/music/A")->id, 100);
    EXPECT_EQ(manifest.find("/music/B"), nullptr);
    EXPECT_EQ(manifest.find("/music"), nullptr);

    manifest.put({"/music/A", 99, 7, "ab", 100, "New title", "X"});
    EXPECT_EQ(manifest.songs.size(), 4u);
    EXPECT_EQ(manifest.find("/music/A")->title, "New title");
}

TEST(LibraryManifest, NoneInTheFolderIsAnEmptyManifest)
{
    TempDir dir;
    EXPECT_TRUE(LibraryManifest::Load(dir.path()).songs.empty());
    EXPECT_TRUE(LibraryManifest::Load(dir / "not-yet-made").songs.empty());
}

TEST(LibraryManifest, ADamagedManifestIsAnErrorThatNamesTheReason)
{
    const std::string song = R"({"source": "/a", "size": 1, "modified": "5", "chartHash": "", "id": 100})";
    const struct {
        std::string text;
        std::string reason;
    } cases[] = {
        {"", "illegal value at byte 0"},
        {R"({"format": 1, "songs": [)", "unterminated array at byte 24"},
        {R"([1, 2])", "it is not a library manifest"},
        {R"({"songs": []})", "it is not a library manifest"},
        {R"({"format": "1", "songs": []})", "it is not a library manifest"},
        {R"({"format": 2, "songs": []})", "its format 2 is not known"},
        {R"({"format": 1, "songs": [7]})", "song 1 is not an object"},
        {R"({"format": 1, "songs": [)" + song + R"(, {"source": "/b", "size": 1, "modified": 5, "chartHash": "", "id": 101}]})",
         "song 2 has no valid \"modified\""},
        {R"({"format": 1, "songs": [{"source": "/b", "size": -1, "modified": "5", "chartHash": "", "id": 101}]})",
         "song 1 has no valid \"size\""},
        {R"({"format": 1, "songs": [{"source": "/b", "size": 1, "modified": "5", "chartHash": "", "id": 101, "files": 3}]})",
         "song 1 has no valid \"files\""},
        {R"({"format": 1, "songs": [{"source": "/b", "size": 1, "modified": "5", "chartHash": "", "id": 101,)"
         R"( "files": {"ojn": {"size": 5, "sha256": "ab"}, "ojm": {"size": -1, "sha256": "ab"}}}]})",
         "song 1 has no valid \"files\""},
        {R"({"format": 1, "songs": [{"source": "/b", "size": 1, "modified": "5", "chartHash": "", "id": 1.5}]})",
         "song 1 has no valid \"id\""},
        {R"({"format": 1, "songs": [{"source": "/b", "size": 1, "modified": "5", "chartHash": ""}]})",
         "song 1 has no valid \"id\""},
        {R"({"format": 1, "songs": [{"source": "/b", "size": 1, "modified": "5", "chartHash": "", "id": -5}]})",
         "song 1 has the ID -5, outside 1 to 999999"},
        {R"({"format": 1, "songs": [)" + song + R"(, {"source": "/b", "size": 1, "modified": "5", "chartHash": "", "id": 0}]})",
         "song 2 has the ID 0, outside 1 to 999999"},
        {R"({"format": 1, "songs": [{"source": "/b", "size": 1, "modified": "5", "chartHash": "", "id": 1000000}]})",
         "song 1 has the ID 1000000, outside 1 to 999999"},
        {R"({"format": 1, "songs": [{"source": "/b", "size": 1, "modified": "5", "chartHash": "", "id": 2147483647}]})",
         "song 1 has the ID 2147483647, outside 1 to 999999"},
        {R"({"format": 1, "songs": [{"source": "/b", "size": 1, "modified": "5", "chartHash": "", "id": 1e300}]})",
         "song 1 has no valid \"id\""},
        {R"({"format": 1, "songs": [)" + song + ", " + song + "]}", "the source \"/a\" is listed twice"},
        {R"({"format": 1, "songs": [)" + song + R"(, {"source": "/b", "size": 1, "modified": "5", "chartHash": "", "id": 100}]})",
         "the ID 100 is given to two songs"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        test::writeText(dir / LibraryManifestName, c.text);
        try {
            LibraryManifest::Load(dir.path());
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const Error& error) {
            EXPECT_EQ(error.what(), "The manifest \"" + (dir / LibraryManifestName).string()
                                        + "\" cannot be read: " + c.reason + ".");
        }
    }
}

TEST(LibraryManifest, AFileThatDoesNotReadIsAnErrorWithTheSystemsReason)
{
    TempDir dir;
    fs::create_directory(dir / LibraryManifestName);
    EXPECT_THROW(
        {
            try {
                LibraryManifest::Load(dir.path());
            } catch (const Error& error) {
                EXPECT_EQ(error.what(), "The manifest \"" + (dir / LibraryManifestName).string()
                                            + "\" cannot be read: Is a directory.");
                throw;
            }
        },
        Error);
}

// A named pipe at the manifest's name (no writer: opening it for reading
// would wait for ever) and a link to one are refused at once.
TEST(LibraryManifest, ANamedPipeIsRefusedWithoutWaiting)
{
    for (const bool throughLink : {false, true}) {
        TempDir dir;
        const fs::path manifest = dir / LibraryManifestName;
        ASSERT_EQ(mkfifo((throughLink ? dir / "pipe" : manifest).c_str(), 0644), 0);
        if (throughLink)
            fs::create_symlink(dir / "pipe", manifest);
        try {
            LibraryManifest::Load(dir.path());
            ADD_FAILURE() << "no error";
        } catch (const Error& error) {
            EXPECT_EQ(error.what(), "The manifest \"" + manifest.string() + "\" cannot be read: it is not a regular file.");
        }
    }
}

TEST(LibraryManifest, ASaveThatFailsLeavesTheEarlierManifestAndNothingElse)
{
    TempDir dir;
    LibraryManifest manifest;
    manifest.put({"/music/A", 1, 2, "ab", 100, "A", "B"});
    manifest.save(dir.path());
    const std::string earlier = test::readText(dir / LibraryManifestName);

    LibraryManifest bigger = sampleManifest();
    for (int i = 0; i < 50; ++i)
        bigger.put({"/music/more/" + std::to_string(i), 1, 2, "ab", 300 + i, "T", "A"});
    {
        // A full disk, the way that stops root too.
        const test::FileSizeLimit limit(earlier.size() + 100);
        EXPECT_THROW(bigger.save(dir.path()), Error);
    }
    EXPECT_EQ(test::readText(dir / LibraryManifestName), earlier);
    EXPECT_EQ(test::fileNames(dir.path()), Names{LibraryManifestName});
}

TEST(LowestFreeSongId, SkipsTakenIdsAndIdsWithFilesInTheFolder)
{
    TempDir dir;
    test::writeText(dir / "o2ma102.ojn", "");
    test::writeText(dir / "o2ma103.ojm", "");
    fs::create_symlink(dir / "gone", dir / "o2ma105.ojn"); // a broken link is still a name in use
    test::writeText(dir / "o2ma1000.ojn.txt", "");
    const std::set<int> taken{100, 101, 104, 200};
    const struct {
        int first;
        int expected;
    } cases[] = {{100, 106}, {50, 50}, {103, 106}, {200, 201}, {1000, 1000}};
    for (const auto& c : cases)
        EXPECT_EQ(LowestFreeSongId(taken, dir.path(), c.first), c.expected) << "from " << c.first;
    EXPECT_EQ(LowestFreeSongId({}, dir / "not-yet-made", 100), 100);
    // Past the last ID a manifest accepts there is none.
    EXPECT_EQ(LowestFreeSongId({999998}, dir.path(), 999998), 999999);
    EXPECT_THROW(LowestFreeSongId({999999}, dir.path(), 999999), Error);
    EXPECT_THROW(LowestFreeSongId({}, dir.path(), 1000000), Error);
}

} // namespace
} // namespace tarnwell

/*
 * Tests two path helpers: splitting a path into its folder and file-name parts, and finding a file
 * on disk whatever the case of its letters and whether "\" or "/" separates its folders. The split
 * is checked against an expected folder and by joining the two parts again. The lookup is checked
 * against real files in a temporary folder, including three names that differ only in case.
 */
#include "core/PathLookup.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace tarnwell {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(PathLookup, FolderPartEndsAtTheLastSeparatorOrDriveColon)
{
    const struct {
        const char* path;
        const char* folder;
    } cases[] = {
        {"C:\\song\\chart.bms", "C:\\song\\"},
        {"/home/me/song/chart.bms", "/home/me/song/"},
        {"/home/me\\song/x\\chart.bms", "/home/me\\song/x\\"},
        {"C:chart.bms", "C:"},
        {"chart.bms", ""},
        {"/chart.bms", "/"},
        {"/a/b:c.bms", "/a/"}, // a colon is a drive only as "X:"
        {"1:chart.bms", ""},
        {"", ""},
    };
    // Joining the two parts must give the input back, so no character is dropped or doubled at the
    // split; "C:chart.bms", for example, splits into "C:" and "chart.bms".
    for (const auto& c : cases) {
        EXPECT_EQ(FolderPart(c.path), c.folder) << c.path;
        EXPECT_EQ(std::string(FolderPart(c.path)) + std::string(FileNamePart(c.path)), c.path);
    }
}

TEST(PathLookup, FindsFilesIgnoringCaseWithBackslashes)
{
    TempDir dir;
    fs::create_directories(dir / "Song" / "Sounds");
    test::writeText(dir / "Song" / "Sounds" / "Kick.ogg", "k");
    test::writeText(dir / "Song" / "Sounds" / "snare.OGG", "s");
    test::writeText(dir / "Song" / "twin.wav", "lower-case twin");
    test::writeText(dir / "Song" / "TWIN.WAV", "upper-case twin");
    // These three names, differing only in case, decide which file a case-blind query gets. The
    // exact spelling comes first, else the byte-wise smallest, so "twin.WAV" gets "TWIN.WAV"
    // because 'T' and 'W' sort before 't' and 'w'.
    test::writeText(dir / "Song" / "Twin.wav", "mixed twin");
    const std::string root = dir.path().string();
    const fs::path kick = dir / "Song" / "Sounds" / "Kick.ogg";

    const struct {
        std::string query;
        std::optional<fs::path> found;
    } cases[] = {
        {kick.string(), kick},                                      // as written
        {root + "/SONG/SOUNDS/KICK.OGG", kick},                     // as a chart import builds it
        {root + "/Song\\SOUNDS\\kick.ogg", kick},                   // "\" separates folders
        {root + "/song//sounds/./KICK.OGG", kick},
        {root + "/SONG/SOUNDS/SNARE.OGG", dir / "Song" / "Sounds" / "snare.OGG"},
        {root + "/SONG/Twin.wav", dir / "Song" / "Twin.wav"},       // an exact match wins
        {root + "/SONG/twin.WAV", dir / "Song" / "TWIN.WAV"},       // else the smallest name
        {root + "/SONG/SOUNDS/HAT.OGG", std::nullopt},
        {root + "/SONG/SOUNDS", std::nullopt},                      // a folder is no sample
        {root + "/SONG/SOUNDS/", std::nullopt},
        {root + "/SONG/TWIN.WAV/X.OGG", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = FindExistingFile(c.query);
        EXPECT_EQ(found.has_value(), c.found.has_value()) << c.query;
        if (found && c.found) {
            // The found path may be spelled differently from the expected one, so the two are
            // compared as the same file on disk.
            EXPECT_TRUE(fs::equivalent(*found, *c.found)) << c.query << " -> " << *found;
        }
    }
    // Reading the contents confirms that the exact spelling picked the upper-case twin.
    EXPECT_EQ(test::readText(*FindExistingFile(root + "/SONG/TWIN.WAV")), "upper-case twin");
}

TEST(PathLookup, ResolvesRelativePaths)
{
    TempDir dir;
    fs::create_directories(dir / "Sounds");
    test::writeText(dir / "Sounds" / "Kick.ogg", "k");
    const fs::path previous = fs::current_path();
    // This changes the working folder of the whole process. It is restored before any ASSERT, so a
    // failure cannot leave later tests running inside the temporary folder.
    fs::current_path(dir.path());
    const auto found = FindExistingFile("SOUNDS\\KICK.OGG");
    const auto missing = FindExistingFile("SOUNDS\\HAT.OGG");
    fs::current_path(previous);
    ASSERT_TRUE(found.has_value());
    // The result stays relative and carries the names as they are spelled on disk.
    EXPECT_EQ(*found, fs::path("Sounds/Kick.ogg"));
    EXPECT_FALSE(missing.has_value());
}

} // namespace
} // namespace tarnwell

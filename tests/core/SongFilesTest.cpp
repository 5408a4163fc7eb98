// A song folder on disk read through SongFiles, as the planning, the hash and
// the packing read every song.
#include "core/SongFiles.h"

#include "core/Error.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tarnwell {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeText;

TEST(FolderSongFiles, ListsReadsAndNamesTheFilesOfAFolder)
{
    TempDir dir;
    const fs::path song = dir / "song";
    fs::create_directories(song / "Sub" / "Deeper");
    writeText(song / "b.bms", "chart");
    writeText(song / "Sub" / "kick.ogg", "kick!");
    writeText(song / "Sub" / "Deeper" / "hat.ogg", "hat");
    writeText(dir / "outside.ogg", "outside");
    fs::create_symlink(dir / "outside.ogg", song / "link.ogg");
    fs::create_directory_symlink(dir.path(), song / "up"); // not followed

    const FolderSongFiles files(song.string() + "/");
    std::vector<std::string> paths;
    for (const auto& file : files.files())
        paths.push_back(file.path);
    // A link leading out of the folder is no file of the song.
    EXPECT_EQ(paths, (std::vector<std::string>{"Sub/Deeper/hat.ogg", "Sub/kick.ogg", "b.bms"}));
    EXPECT_EQ(files.linksLeadingOut(), std::vector<std::string>{"link.ogg"});
    EXPECT_EQ(files.files()[1].size, 5u);
    EXPECT_EQ(files.describe(), song.string() + "/");
    // Paths join as the file system joins them: no doubled "/".
    EXPECT_EQ(files.location("Sub/kick.ogg"), song / "Sub" / "kick.ogg");
    ASSERT_NE(files.folderOnDisk(), nullptr);

    // In the order asked for; what is no file is skipped.
    std::vector<std::pair<std::size_t, std::string>> read;
    files.read({"b.bms", "none.ogg", "Sub", "Sub/kick.ogg", "b.bms"},
               [&](std::size_t index, std::vector<std::uint8_t>& bytes) {
                   read.emplace_back(index, std::string(bytes.begin(), bytes.end()));
               });
    EXPECT_EQ(read, (std::vector<std::pair<std::size_t, std::string>>{{0, "chart"}, {3, "kick!"}, {4, "chart"}}));
    EXPECT_THROW(files.readFile("none.ogg"), Error);
}

} // namespace
} // namespace tarnwell

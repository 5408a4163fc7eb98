// Finding a library's songs without converting any: folders and archives on
// real files, and the typed identity that the manifest keeps as text.
#include "library/SongSources.h"

#include "core/TextEncoding.h"
#include "library/LibraryFixtures.h"

#include <gtest/gtest.h>

namespace tarnwell {
namespace {

using namespace test;
namespace fs = std::filesystem;

TEST(SongSources, FindsSongsWithoutConvertingAny)
{
    TempDir dir;
    writeFolder(dir / "lib", songFiles("Alpha/", "Alpha", {"a.ogg"}));
    writeFolder(dir / "lib", songFiles("Alpha/Inner/", "Inner", {"b.ogg"}));
    writeArchive(dir / "lib" / "pack.zip", "zip", "", songFiles("Gamma/", "Gamma", {"g.ogg"}));
    writeText(dir / "lib" / "readme.txt", "no song");
    fs::create_directories(dir / "empty");
    writeText(dir / "empty" / "notes.txt", "no song either");

    const FoundSongs found =
        FindSongs({dir / "lib", dir / "lib" / "Alpha", dir / "empty", dir / "none"}, {1 << 20, 100});
    ASSERT_EQ(found.songs.size(), 3u); // Alpha given twice is one song
    EXPECT_EQ(found.songs[0].identity, (SongIdentity{fs::canonical(dir / "lib" / "Alpha"), std::nullopt}));
    EXPECT_EQ(found.songs[1].identity, (SongIdentity{fs::canonical(dir / "lib" / "Alpha" / "Inner"), std::nullopt}));
    EXPECT_EQ(found.songs[2].identity, (SongIdentity{fs::canonical(dir / "lib" / "pack.zip"), "Gamma"}));
    EXPECT_EQ(found.songs[2].shown, "pack.zip/Gamma");
    EXPECT_GT(found.songs[0].size, 0u);
    EXPECT_TRUE(found.archivesListed.contains(fs::canonical(dir / "lib" / "pack.zip")));
    ASSERT_EQ(found.failures.size(), 2u);
    EXPECT_NE(found.failures[0].reason.find("holds no BMS chart"), std::string::npos);
    EXPECT_NE(found.failures[1].reason.find("does not exist"), std::string::npos);
    // The songs' files read as a song's: the archive's through its index.
    EXPECT_EQ(found.songs[2].files(1 << 20)->describe(), "pack.zip/Gamma");
    // Nothing was written beside the songs.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir / "lib"))
        ++entries;
    EXPECT_EQ(entries, 3u);
}

TEST(SongSources, IdentityAsTheManifestKeepsIt)
{
    const std::string kyoku = EncodeText("\xE6\x9B\xB2", "CP932", 10).bytes; // 曲, no UTF-8
    const struct {
        SongIdentity identity;
        const char* key;
    } cases[] = {
        {{"/music/Song A", std::nullopt}, "/music/Song A"},
        {{"/music/Pack.zip", "Song B/Hard"}, "/music/Pack.zip//Song B/Hard"},
        {{"/music/Pack.7z", ""}, "/music/Pack.7z//"},
        {{"/music/\xE6\x9B\xB2", std::nullopt}, "/music/\xE6\x9B\xB2"},
        {{"/music/" + kyoku + "%1", std::nullopt}, "%/music/%8B%C8%251"},
        {{"/music/" + kyoku + ".zip", "x"}, "%/music/%8B%C8.zip//x"},
        {{"%odd", std::nullopt}, "%%25odd"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.identity.key(), c.key);
        EXPECT_EQ(SongIdentity::FromKey(c.key), c.identity) << c.key;
    }
}

} // namespace
} // namespace tarnwell

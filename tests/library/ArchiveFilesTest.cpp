// Songs inside archives built here with libarchive's writer: names decoded
// from the code pages of Japanese and Korean Windows, song folders found,
// files read without unpacking, and every bad archive refused with its reason.
#include "library/ArchiveFiles.h"

#include "core/Error.h"
#include "core/TextEncoding.h"
#include "library/LibraryFixtures.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <thread>

namespace tarnwell {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

using Entry = test::ArchiveEntry;
using test::ArchiveKind;
using test::writeArchive;

// A plain zip, written with the writer's default options.
const ArchiveKind zip{"zip"};

std::vector<std::uint8_t> bytesOf(const std::string& text)
{
    return {text.begin(), text.end()};
}

// Returns the UTF-8 text as bytes of the named code page, for use as raw entry names.
std::string encoded(const std::string& utf8, const char* encoding)
{
    return EncodeText(utf8, encoding, 1000).bytes;
}

std::vector<std::string> paths(const std::vector<SongFiles::File>& files)
{
    std::vector<std::string> result;
    for (const auto& file : files)
        result.push_back(file.path);
    return result;
}

// Every file of the song, read in one pass, by path.
std::map<std::string, std::string> readAll(const SongFiles& song)
{
    const std::vector<std::string> wanted = paths(song.files());
    std::map<std::string, std::string> read;
    // The callback's index points into the wanted list. The map makes the result independent of
    // the order in which files arrive.
    song.read(wanted, [&](std::size_t i, std::vector<std::uint8_t>& bytes) {
        read[wanted[i]] = std::string(bytes.begin(), bytes.end());
    });
    return read;
}

// Returns the message of a thrown Error, or "(no error)", so a missing refusal fails the
// comparison instead of passing silently. Exceptions of other types are not caught here.
std::string errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Error& error) {
        return error.what();
    }
    return "(no error)";
}

TEST(ArchiveFiles, ArchivesAreToldByTheirNamesInAnyCase)
{
    // Archives are told by extension alone, in any case, including two-part tar extensions and
    // their short forms.
    for (const char* name : {"a.zip", "B.ZIP", "c.7z", "d.Rar", "e.tar", "f.tar.gz", "g.TGZ", "h.tar.bz2", "i.tbz2",
                             "j.tar.xz", "k.txz", "l.tar.zst", "m.tar.lz", "n.tar.lzma", "folder/Pack 1.zip"})
        EXPECT_TRUE(IsArchivePath(name)) << name;
    // None of these count as an archive: a bare ".gz", a name that is only an extension, a name
    // whose ".zip" is not last, or a name ending in "/".
    for (const char* name : {"a.gz", "b.bms", "c.zip.txt", "zip", ".zip", "d.tar.gz/"})
        EXPECT_FALSE(IsArchivePath(name)) << name;
}

// Zips made on Japanese and Korean Windows, written byte for byte as their
// archivers write them: names as code-page bytes, no UTF-8 flag, made by
// MS-DOS. "ソ" and "表" end in 0x5C, the byte of "\".
TEST(ArchiveFiles, NamesInTheCodePagesOfWindowsAreDecoded)
{
    struct Case {
        const char* encoding;
        std::vector<std::string> names; // UTF-8
        bool decodeInBoth = false;      // their bytes are names in the other code page too
    };
    const std::vector<Case> cases{
        {"CP932", {"ソング/表.bms", "ソング/ドラム.wav", "ソング/音/キック.ogg", "ソング/背景.bmp"}},
        {"CP949", {"노래/채보.bms", "노래/드럼.wav", "노래/소리/킥.ogg", "노래/배경.bmp"}},
        // Names whose bytes decode in either code page.
        {"CP932", {"ひかり/曲名.bms", "ひかり/さくら.wav", "ひかり/星空/夜明け.ogg", "ひかり/かぜ.bmp"}, true},
        {"CP949", {"바다/하늘.bms", "바다/하늘.ogg"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.names[0]);
        TempDir dir;
        // An ASCII name reads the same in any code page, so it is listed as it is with an empty
        // rawPath. Decoded names keep their original bytes in rawPath.
        std::vector<test::FileBytes> entries{{"readme.txt", bytesOf("ascii")}};
        for (const auto& name : c.names) {
            // Each entry holds its own UTF-8 name as data, so the read-back also confirms that
            // names and contents stay paired.
            entries.push_back({encoded(name, c.encoding), bytesOf(name)});
            // If these bytes were valid UTF-8, the listing could take them as UTF-8, and the
            // code-page decoding would go untested.
            EXPECT_FALSE(IsValidUtf8(entries.back().name));
            const char* other = std::string_view(c.encoding) == "CP932" ? "CP949" : "CP932";
            // A '?' in the result marks bytes the other code page cannot decode. Only the cases
            // flagged decodeInBoth come out without one, and the listing must still pick the
            // case's own code page for them.
            EXPECT_EQ(DecodeText(entries.back().name, other).find('?') == std::string::npos, c.decodeInBoth);
        }
        test::writeFile(dir / "pack.zip", test::windowsZipBytes(entries));

        const ArchiveIndex index = ListArchive(dir / "pack.zip");
        EXPECT_EQ(index.nameEncoding, c.encoding);
        ASSERT_EQ(index.files.size(), entries.size());
        EXPECT_EQ(index.files[0].path, "readme.txt");
        EXPECT_EQ(index.files[0].rawPath, "");
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            EXPECT_EQ(index.files[i + 1].path, c.names[i]);
            EXPECT_EQ(index.files[i + 1].rawPath, entries[i + 1].name);
        }
        const auto song = std::make_shared<const ArchiveIndex>(index);
        const std::string folder = c.names[0].substr(0, c.names[0].find('/'));
        ASSERT_EQ(ArchiveSongFolders(*song), std::vector<std::string>{folder});
        // Paths inside a song are relative to its folder, so "ソング/表.bms" is read as "表.bms". The 1
        // << 20 is the song's limit of 1,048,576 bytes.
        const std::map<std::string, std::string> read = readAll(ArchiveSongFiles(song, folder, 1 << 20));
        for (const auto& name : c.names)
            EXPECT_EQ(read.at(name.substr(folder.size() + 1)), name);
    }
}

// Zip entries flagged UTF-8, 7z (UTF-16 names) and compressed tars: read back
// byte for byte. A tar's "./" and a doubled "/" are not parts of a path;
// folders and links are not files.
TEST(ArchiveFiles, ArchiveFormatsAreListedAndRead)
{
    const std::string big(300'000, 'x');
    struct Case {
        const char* file;
        ArchiveKind kind;
    };
    const std::vector<Case> cases{
        {"pack.zip", {"zip", nullptr, nullptr, true}},
        {"pack.7z", {"7zip", nullptr, nullptr, true}},
        {"pack.tar.gz", {"pax", "gzip", nullptr, true}},
        {"pack.tar.xz", {"gnutar", "xz", nullptr, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        // Besides three regular files, the entries add a folder entry, "./" prefixes, a doubled
        // "/" and two links, one leading outside the archive. Only the three regular files survive
        // the listing, and the link that leads out is dropped rather than refused.
        writeArchive(dir / c.file, c.kind,
                     {{"./曲/", ""}, {"./曲/譜面.bms", "#TITLE 曲\n"}, {"./曲/big.wav", big}, {"曲//empty.ogg", ""},
                      {"曲/link.wav", "", "big.wav"}, {"曲/out.wav", "", "../../etc/passwd"}});
        const auto index = std::make_shared<const ArchiveIndex>(ListArchive(dir / c.file));
        EXPECT_EQ(index->nameEncoding, "UTF-8");
        EXPECT_EQ(paths(index->files), (std::vector<std::string>{"曲/譜面.bms", "曲/big.wav", "曲/empty.ogg"}));
        // The size comes from the listing, before any data is read.
        EXPECT_EQ(index->files[1].size, big.size());
        ASSERT_EQ(ArchiveSongFolders(*index), std::vector<std::string>{"曲"});
        const ArchiveSongFiles song(index, "曲", 1 << 20);
        // describe joins the archive's file name and the song folder with "/".
        EXPECT_EQ(song.describe(), std::string(c.file) + "/曲");
        EXPECT_EQ(readAll(song), (std::map<std::string, std::string>{
                                     {"譜面.bms", "#TITLE 曲\n"}, {"big.wav", big}, {"empty.ogg", ""}}));
    }
}

// GNU tar stores a file's second name (a duplicate sample, say) as a hard
// link to the first, without data: it reads the data of the file it names as
// the archive held it at that point, through links of links too.
TEST(ArchiveFiles, HardLinksReadTheirTargetsData)
{
    for (const char* format : {"gnutar", "pax", "ustar"}) {
        SCOPED_TRACE(format);
        TempDir dir;
        // copy.wav links to kick.wav, and "copy of copy.wav" links to copy.wav. nothing.wav links
        // to later.wav before later.wav exists, so it is dropped. kick.wav is written again with
        // new data, which replaces the first kick.wav in the listing and moves it to the last
        // position.
        writeArchive(dir / "pack.tar", {format},
                     {{"Song/song.bms", "#WAV01 copy.wav\n"},
                      {"Song/kick.wav", "kick"},
                      {"Song/copy.wav", "", "", "Song/kick.wav"},
                      {"Song/copy of copy.wav", "", "", "Song/copy.wav"},
                      {"Song/nothing.wav", "", "", "Song/later.wav"},
                      {"Song/later.wav", "later"},
                      {"Song/kick.wav", "replaced"}});
        const auto index = std::make_shared<const ArchiveIndex>(ListArchive(dir / "pack.tar"));
        EXPECT_EQ(paths(index->files), (std::vector<std::string>{"Song/song.bms", "Song/copy.wav",
                                                                 "Song/copy of copy.wav", "Song/later.wav",
                                                                 "Song/kick.wav"}));
        // copy.wav's size is that of its target, "kick", which is 4 bytes.
        EXPECT_EQ(index->files[1].size, 4u);
        const ArchiveSongFiles song(index, "Song", 1 << 20);
        // The links read kick.wav's first data, "kick", not the "replaced" data that came later in
        // the archive.
        EXPECT_EQ(readAll(song), (std::map<std::string, std::string>{{"song.bms", "#WAV01 copy.wav\n"},
                                                                    {"copy.wav", "kick"},
                                                                    {"copy of copy.wav", "kick"},
                                                                    {"later.wav", "later"},
                                                                    {"kick.wav", "replaced"}}));
        // A single-file read also follows the chain of two links.
        EXPECT_EQ(song.readFile("copy of copy.wav"), bytesOf("kick"));
    }
}

class PackOfSongs : public testing::Test {
protected:
    void SetUp() override
    {
        // The pack holds a chart at its top, a text file, two song folders, an empty folder, and
        // one file nested a folder below Song B.
        writeArchive(dir_ / "Pack.zip", zip,
                     {{"root.bml", "root chart"},
                      {"readme.txt", "not a song"},
                      {"Pack/Song A/a.bms", "chart a"},
                      {"Pack/Song A/kick.wav", "kick a"},
                      {"Pack/empty/", ""},
                      {"Pack/Song B/b.BME", "chart b"},
                      {"Pack/Song B/sub/x.ogg", std::string(100'000, 'b')},
                      {"Pack/Song B/y.ogg", "y"},
                      {"Pack/Song B/z.ogg", "z"}});
        index_ = std::make_shared<const ArchiveIndex>(ListArchive(dir_ / "Pack.zip"));
    }

    TempDir dir_;
    std::shared_ptr<const ArchiveIndex> index_;
};

TEST_F(PackOfSongs, EachFolderWithChartsIsASongOfItsFilesBelow)
{
    // A folder counts as a song when it directly holds a chart, here ".bms", ".BME" or ".bml" in
    // any case. "" stands for the archive's top, which holds root.bml; "Pack" and "Pack/empty"
    // hold no chart.
    EXPECT_EQ(ArchiveSongFolders(*index_), (std::vector<std::string>{"", "Pack/Song A", "Pack/Song B"}));
    const ArchiveSongFiles songB(index_, "Pack/Song B", 1 << 20);
    EXPECT_EQ(songB.describe(), "Pack.zip/Pack/Song B");
    // A song has every file below its folder, subfolders included, in listing order.
    EXPECT_EQ(paths(songB.files()), (std::vector<std::string>{"b.BME", "sub/x.ogg", "y.ogg", "z.ogg"}));
    EXPECT_EQ(songB.files()[1].size, 100'000u);
    const ArchiveSongFiles root(index_, "", 1 << 20);
    EXPECT_EQ(root.describe(), "Pack.zip");
    // The root song takes all eight files of the archive, including those of the other songs; the
    // empty folder entry is not a file.
    EXPECT_EQ(root.files().size(), 8u);
}

TEST_F(PackOfSongs, ReadGivesTheWantedFilesInArchiveOrder)
{
    const ArchiveSongFiles song(index_, "Pack/Song B", 1 << 20);
    std::vector<std::pair<std::size_t, std::string>> got;
    // Each delivery carries the file's index in the wanted list and comes in archive order: b.BME
    // (1), y.ogg (4), then z.ogg for both 0 and 5, because a path asked for twice is delivered
    // twice. The missing file and the path leading into Song A give no call and no error.
    song.read({"z.ogg", "b.BME", "not there.ogg", "../Song A/a.bms", "y.ogg", "z.ogg"},
              [&](std::size_t i, std::vector<std::uint8_t>& bytes) { got.emplace_back(i, std::string(bytes.begin(), bytes.end())); });
    EXPECT_EQ(got, (std::vector<std::pair<std::size_t, std::string>>{
                       {1, "chart b"}, {4, "y"}, {0, "z"}, {5, "z"}}));
    EXPECT_EQ(song.readFile("sub/x.ogg"), bytesOf(std::string(100'000, 'b')));
    // Reading a single file outside the song throws rather than returning nothing.
    EXPECT_THROW(song.readFile("a.bms"), Error);
}

TEST_F(PackOfSongs, ThreadsReadOneArchiveAtOnce)
{
    const ArchiveSongFiles a(index_, "Pack/Song A", 1 << 20);
    const ArchiveSongFiles b(index_, "Pack/Song B", 1 << 20);
    const auto expectedA = readAll(a);
    const auto expectedB = readAll(b);
    std::atomic<int> wrong = 0;
    {
        // Odd threads read Song A and even threads read Song B, 20 times each, all from the same
        // index at the same time. The jthreads join as this block ends, so the count is final when
        // it is checked.
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                for (int round = 0; round < 20; ++round)
                    if (t % 2 ? readAll(a) != expectedA : readAll(b) != expectedB)
                        ++wrong;
            });
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(PackOfSongs, AReadStopsWhenAsked)
{
    const ArchiveSongFiles song(index_, "Pack/Song B", 1 << 20);
    std::stop_source stop;
    int calls = 0;
    // The token is checked between files, so the stop requested in the first callback ends the
    // read after one delivery.
    song.read(paths(song.files()), [&](std::size_t, std::vector<std::uint8_t>&) { ++calls, stop.request_stop(); },
              stop.get_token());
    EXPECT_EQ(calls, 1);
}

TEST_F(PackOfSongs, AReadPastTheSongsLimitIsRefused)
{
    // Song B unpacks to 100,009 bytes (7 + 100,000 + 1 + 1), over the 100,000 limit, so reading
    // all of it is refused. sub/x.ogg alone is exactly 100,000 bytes and still reads, so the limit
    // refuses only what goes past it.
    const ArchiveSongFiles song(index_, "Pack/Song B", 100'000);
    EXPECT_EQ(errorOf([&] { readAll(song); }),
              "The song \"Pack.zip/Pack/Song B\" unpacks to more than its archive declares.");
    EXPECT_NO_THROW(song.readFile("sub/x.ogg"));
}

// One pass over the archive gives every song the bytes a read of its own
// gives, while the pass runs in another thread; what no song needs any more
// leaves the disk, and the pass's folder goes with the pass.
TEST_F(PackOfSongs, OnePassGivesEverySongItsFiles)
{
    const ArchiveSongFiles directA(index_, "Pack/Song A", 1 << 20);
    const ArchiveSongFiles directB(index_, "Pack/Song B", 1 << 20);
    // indexFiles gives each song's files as positions in index->files, and the pass unpacks the
    // files of both songs.
    std::vector<std::size_t> wanted = directA.indexFiles();
    wanted.insert(wanted.end(), directB.indexFiles().begin(), directB.indexFiles().end());
    fs::path folder; // the pass's own
    {
        auto spool = std::make_shared<ArchiveSpool>(index_, wanted, 1 << 20);
        // With a spool, reads of these songs take their bytes from the pass's unpacked files.
        const ArchiveSongFiles a(index_, "Pack/Song A", 1 << 20, spool);
        const ArchiveSongFiles b(index_, "Pack/Song B", 1 << 20, spool);
        std::map<std::string, std::string> gotA, gotB;
        {
            // The pass runs while both songs read, so each read must wait for the files it needs.
            // All three threads join as the block ends.
            std::jthread reading([&] { spool->run(); });
            std::jthread other([&] { gotB = readAll(b); });
            gotA = readAll(a);
        }
        EXPECT_EQ(gotA, readAll(directA));
        EXPECT_EQ(gotB, readAll(directB));
        // The root song was not asked for.
        const ArchiveSongFiles root(index_, "", 1 << 20, spool);
        // The root song shares the spool, but its files were not in the wanted list.
        EXPECT_EQ(errorOf([&] { root.readFile("root.bml"); }), "The archive \"Pack.zip\" was not unpacked for this song.");

        fs::path where;
        // wait reports the state of one wanted file and sets where to its unpacked copy;
        // b.indexFiles()[1] is sub/x.ogg, 100,000 bytes.
        ASSERT_EQ(spool->wait(b.indexFiles()[1], where), ArchiveSpool::State::Ready);
        folder = where.parent_path();
        EXPECT_EQ(fs::file_size(where), 100'000u);
        // Releasing Song B's files deletes their copies from disk, while Song A's files stay
        // readable.
        spool->release(b.indexFiles());
        EXPECT_FALSE(fs::exists(where));
        EXPECT_EQ(a.readFile("a.bms"), bytesOf("chart a"));
    } // the songs and the pass end
    // The spool's folder is deleted once the spool and every song sharing it are gone.
    EXPECT_FALSE(fs::exists(folder));
}

// The bytes of `file` with `count` bytes at `offset` replaced.
void patch(const fs::path& file, std::size_t offset, const std::vector<std::uint8_t>& bytes)
{
    std::vector<std::uint8_t> content = test::readFile(file);
    // A failed ASSERT here ends only this helper, not the test that called it.
    ASSERT_LE(offset + bytes.size(), content.size());
    std::copy(bytes.begin(), bytes.end(), content.begin() + static_cast<std::ptrdiff_t>(offset));
    test::writeFile(file, content);
}

// Returns the position of what in content at or after from, or npos if it is absent; from must not
// be past the end.
std::size_t find(const std::vector<std::uint8_t>& content, const std::string& what, std::size_t from = 0)
{
    const auto at = std::search(content.begin() + static_cast<std::ptrdiff_t>(from), content.end(), what.begin(), what.end());
    return at == content.end() ? std::string::npos : static_cast<std::size_t>(at - content.begin());
}

// A zip whose entry "a.wav" declares 10 bytes and inflates to 1,000,000: its
// sizes lowered in the central directory, its local header and the data
// descriptor. (Past libarchive's buffer, so libarchive hands out the first
// block before it finds the sizes differ.)
void makeLyingZip(const fs::path& file)
{
    writeArchive(file, zip, {{"song/a.bms", "chart"}, {"song/a.wav", std::string(1'000'000, 'a')}});
    const std::vector<std::uint8_t> content = test::readFile(file);
    const std::vector<std::uint8_t> ten{10, 0, 0, 0};
    // Searching from just past the first central-directory signature finds the second record,
    // which is a.wav's. In the zip format, its uncompressed size sits 24 bytes into the record.
    const std::size_t central = find(content, "PK\x01\x02" + std::string(), find(content, "PK\x01\x02") + 4);
    ASSERT_NE(central, std::string::npos);
    patch(file, central + 24, ten);
    // The second entry's local header, and the data descriptor after its data.
    const std::size_t local = find(content, "PK\x03\x04", 4);
    ASSERT_NE(local, std::string::npos);
    patch(file, local + 22, ten);
    // Bit 3 of the flags at offset 6 means the sizes also follow the data in a descriptor, whose
    // uncompressed size lies 12 bytes after its signature.
    if (content[local + 6] & 0x08) {
        const std::size_t descriptor = find(content, "PK\x07\x08", local);
        ASSERT_NE(descriptor, std::string::npos);
        patch(file, descriptor + 12, ten);
    }
}

// An entry that unpacks past its declared size is refused by the pass too,
// which stops at the declared size plus one byte and keeps nothing of it;
// the song's other files still read.
TEST(ArchiveFiles, OnePassRefusesAnEntryPastItsDeclaredSize)
{
    TempDir dir;
    makeLyingZip(dir / "lying.zip");
    const auto index = std::make_shared<const ArchiveIndex>(ListArchive(dir / "lying.zip"));
    // The limit of 16,777,216 bytes is far above 1,000,000, so only the declared size can refuse
    // a.wav.
    const ArchiveSongFiles direct(index, "song", 1 << 24);
    ArchiveSpool spool(index, direct.indexFiles(), 1 << 24);
    spool.run();
    // The no-op deleter lends the stack spool to the song without giving up ownership. spool
    // outlives song because it is declared first.
    const ArchiveSongFiles song(index, "song", 1 << 24, std::shared_ptr<const ArchiveSpool>(&spool, [](auto*) {}));
    ASSERT_EQ(paths(song.files()), (std::vector<std::string>{"a.bms", "a.wav"}));
    fs::path where;
    // The pass gave up on a.wav as TooBig and left no copy at where.
    EXPECT_EQ(spool.wait(song.indexFiles()[1], where), ArchiveSpool::State::TooBig);
    EXPECT_FALSE(fs::exists(where));
    const std::string refused = "The song \"lying.zip/song\" unpacks to more than its archive declares.";
    EXPECT_EQ(errorOf([&] { song.readFile("a.wav"); }), refused);
    // The read without a spool refuses with the same message.
    EXPECT_EQ(errorOf([&] { direct.readFile("a.wav"); }), refused);
    EXPECT_EQ(song.readFile("a.bms"), bytesOf("chart"));
}

// A damaged archive is told to every read of a file the pass did not reach.
TEST(ArchiveFiles, OnePassOverADamagedArchiveTellsWhy)
{
    TempDir dir;
    writeArchive(dir / "cut.tar", ArchiveKind{"gnutar"},
                 {{"song/a.bms", "chart"}, {"song/b.ogg", std::string(200'000, 'b')}});
    const auto index = std::make_shared<const ArchiveIndex>(ListArchive(dir / "cut.tar"));
    auto bytes = test::readFile(dir / "cut.tar");
    // The file is cut after the listing, so the listing still holds both files. b.ogg's 200,000
    // bytes no longer fit, while a.bms's data stays whole.
    bytes.resize(100'000);
    test::writeFile(dir / "cut.tar", bytes);
    const ArchiveSongFiles direct(index, "song", 1 << 24);
    auto spool = std::make_shared<ArchiveSpool>(index, direct.indexFiles(), 1 << 24);
    spool->run();
    const ArchiveSongFiles song(index, "song", 1 << 24, spool);
    EXPECT_EQ(song.readFile("a.bms"), bytesOf("chart"));
    // Only the start of the message is fixed, because libarchive's reason follows it.
    EXPECT_NE(errorOf([&] { song.readFile("b.ogg"); }).find("The archive \"cut.tar\" is damaged"), std::string::npos);
}

TEST(ArchiveFiles, BadArchivesAreRefusedWithTheirReason)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::string error;
        bool whenRead = false; // the listing passes; reading the song fails
    };
    // The cases cover text that is no archive, an absent file, a truncated file, damaged data, two
    // kinds of encryption, entry names that lead out, and an entry larger than declared. All but
    // two are refused by the listing itself.
    const std::vector<Case> cases{
        {"not an archive", [](const fs::path& f) { test::writeText(f, "plain text, not a zip"); },
         "The archive \"bad.zip\" is damaged: Unrecognized archive format."},
        {"missing", [](const fs::path&) {}, "The archive \"bad.zip\" is damaged: Failed to open '"},
        {"truncated",
         [](const fs::path& f) {
             writeArchive(f, zip, {{"a.bms", std::string(5000, 'a')}, {"b.wav", std::string(5000, 'b')}});
             std::vector<std::uint8_t> content = test::readFile(f);
             content.resize(content.size() / 3);
             test::writeFile(f, content);
         },
         "The archive \"bad.zip\" is damaged: "},
        {"corrupt data",
         [](const fs::path& f) {
             std::string noise;
             for (int i = 0; i < 5000; ++i)
                 noise += static_cast<char>(i * 7919 % 251);
             writeArchive(f, zip, {{"a.bms", noise}});
             const std::vector<std::uint8_t> content = test::readFile(f);
             // A local header's fixed part is 30 bytes, followed by the name and the extra field,
             // whose lengths are little-endian at offsets 26 and 28; their sum gives where the
             // first entry's data starts. Four bytes 20 into that data are overwritten, which the
             // listing never inflates, so only reading the song fails.
             const std::size_t data = 30 + content[26] + 256u * content[27] + content[28] + 256u * content[29];
             patch(f, data + 20, {0xFF, 0x00, 0xFF, 0x00});
         },
         "The archive \"bad.zip\" is damaged: ", true},
        {"encrypted",
         [](const fs::path& f) { writeArchive(f, {"zip", nullptr, "zip:encryption=zipcrypt"}, {{"a.bms", "chart"}}); },
         "The archive \"bad.zip\" is encrypted."},
        {"encrypted with AES",
         [](const fs::path& f) { writeArchive(f, {"zip", nullptr, "zip:encryption=aes256"}, {{"a.bms", "chart"}}); },
         "The archive \"bad.zip\" is encrypted."},
        {"a parent folder",
         [](const fs::path& f) { writeArchive(f, zip, {{"song/a.bms", ""}, {"song/../../x.wav", "x"}}); },
         "The archive \"bad.zip\" holds an entry that leads out of it (\"song/../../x.wav\")."},
        {"an absolute path", [](const fs::path& f) { writeArchive(f, zip, {{"/abs/a.bms", "x"}}); },
         "The archive \"bad.zip\" holds an entry that leads out of it (\"/abs/a.bms\")."},
        {"a Windows drive", [](const fs::path& f) { writeArchive(f, {"ustar"}, {{"C:\\song\\a.bms", "x"}}); },
         "The archive \"bad.zip\" holds an entry that leads out of it (\"C:\\song\\a.bms\")."},
        {"a Windows root", [](const fs::path& f) { writeArchive(f, {"ustar"}, {{"\\song\\a.bms", "x"}}); },
         "The archive \"bad.zip\" holds an entry that leads out of it (\"\\song\\a.bms\")."},
        {"a parent folder in a tar", [](const fs::path& f) { writeArchive(f, {"ustar"}, {{"../x.bms", "x"}}); },
         "The archive \"bad.zip\" holds an entry that leads out of it (\"../x.bms\")."},
        {"an entry larger than declared", makeLyingZip,
         "The song \"bad.zip/song\" unpacks to more than its archive declares.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path file = dir / "bad.zip";
        c.make(file);
        std::string error;
        if (c.whenRead) {
            const auto index = std::make_shared<const ArchiveIndex>(ListArchive(file));
            const auto folders = ArchiveSongFolders(*index);
            ASSERT_EQ(folders.size(), 1u);
            // A limit of 1 << 30 keeps the song's own limit from being the cause of the refusal.
            error = errorOf([&] { readAll(ArchiveSongFiles(index, folders[0], 1 << 30)); });
        } else {
            error = errorOf([&] { ListArchive(file); });
        }
        // Messages are matched by prefix, since the path or libarchive's reason follows.
        EXPECT_TRUE(error.starts_with(c.error)) << error;
        if (c.error.ends_with(": ")) {
            EXPECT_GT(error.size(), c.error.size() + 2) << "libarchive's reason follows";
        }
    }
}

// A zip from Windows with "\" between folders, and a later entry of the same
// path that replaces the earlier one as unpacking would.
TEST(ArchiveFiles, WindowsSeparatorsAndRepeatedPaths)
{
    TempDir dir;
    // "\" is taken as a separator, so the first and third entries name the same file. The later
    // one replaces the earlier, and the listing keeps it in the later position.
    writeArchive(dir / "w.zip", zip, {{"Song\\a.bms", "old"}, {"Song\\sub\\k.wav", "k"}, {"Song/a.bms", "new"}});
    const auto index = std::make_shared<const ArchiveIndex>(ListArchive(dir / "w.zip"));
    EXPECT_EQ(paths(index->files), (std::vector<std::string>{"Song/sub/k.wav", "Song/a.bms"}));
    // A limit of 100 bytes is enough, since "new" is 3 bytes.
    EXPECT_EQ(ArchiveSongFiles(index, "Song", 100).readFile("a.bms"), bytesOf("new"));
}

// A zip read through its central directory: a read of a song's files starts
// at theirs, not at the zip's first entry. The first entry's local header is
// damaged after the listing, which a walk from the start would not pass.
TEST(ArchiveFiles, ZipEntriesAreReachedThroughTheCentralDirectory)
{
    struct Case {
        const char* what;
        const char* options;
        std::size_t before = 0; // bytes before the zip, as a self-extracting archive has
    };
    const std::vector<Case> cases{
        {"deflated, sizes after the data", nullptr},
        {"stored", "zip:compression=store"},
        {"Zip64", "zip:zip64"},
        {"bytes before the zip", nullptr, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // Fifty-one other entries come first, so the song's files lie far past the zip's first
        // entry.
        std::vector<Entry> entries{{"other/first.txt", "first"}};
        for (int i = 0; i < 50; ++i)
            entries.push_back({"other/" + std::to_string(i) + ".txt", std::to_string(i)});
        entries.push_back({"song/a.bms", "chart"});
        entries.push_back({"song/a.wav", std::string(70'000, 'w')});
        writeArchive(dir / "pack.zip", {"zip", nullptr, c.options}, entries);
        if (c.before > 0) {
            // The 1,000 prepended bytes move the zip away from the start of the file, and the
            // listing must still give a directory.
            std::vector<std::uint8_t> bytes(c.before, 'M');
            const std::vector<std::uint8_t> zipped = test::readFile(dir / "pack.zip");
            bytes.insert(bytes.end(), zipped.begin(), zipped.end());
            test::writeFile(dir / "pack.zip", bytes);
        }
        const auto index = std::make_shared<const ArchiveIndex>(ListArchive(dir / "pack.zip"));
        ASSERT_NE(index->zipDirectory, nullptr);
        // There is one directory record for each of the 53 entries.
        EXPECT_EQ(index->zipDirectory->records.size(), entries.size());
        // The zip begins at c.before, so this overwrites the first entry's local header signature
        // after the listing has been taken.
        patch(dir / "pack.zip", c.before, bytesOf("XXXX"));

        const ArchiveSongFiles direct(index, "song", 1 << 20);
        const std::map<std::string, std::string> expected{{"a.bms", "chart"}, {"a.wav", std::string(70'000, 'w')}};
        EXPECT_EQ(readAll(direct), expected);
        auto spool = std::make_shared<ArchiveSpool>(index, direct.indexFiles(), 1 << 20);
        spool->run();
        EXPECT_EQ(readAll(ArchiveSongFiles(index, "song", 1 << 20, spool)), expected);
        // The damaged entry itself is told as damage.
        const ArchiveSongFiles other(index, "other", 1 << 20);
        // first.txt has the damaged header, so reading it fails.
        EXPECT_NE(errorOf([&] { other.readFile("first.txt"); }).find("The archive \"pack.zip\" is damaged"),
                  std::string::npos);
    }
}

// Zips whose central directory does not lead to the entries as the listing
// found them are read by walking them from the start, as other archives are.
TEST(ArchiveFiles, ZipsWhoseDirectoryMisleadsAreWalked)
{
    const std::vector<Entry> entries{{"song/a.bms", "chart"}, {"song/b.wav", "wave"}, {"song/c.ogg", "ogg"}};
    const std::map<std::string, std::string> expected{{"a.bms", "chart"}, {"b.wav", "wave"}, {"c.ogg", "ogg"}};
    // Listed without its directory, the song's files are still all read.
    const auto expectWalked = [&](const std::filesystem::path& pack) {
        // Without a directory the files are read by walking the archive, which still yields every
        // file.
        const auto index = std::make_shared<const ArchiveIndex>(ListArchive(pack));
        EXPECT_EQ(index->zipDirectory, nullptr);
        EXPECT_EQ(readAll(ArchiveSongFiles(index, "song", 1 << 20)), expected);
    };
    {
        SCOPED_TRACE("the directory names an entry otherwise than its local header");
        TempDir dir;
        writeArchive(dir / "pack.zip", zip, entries);
        const std::vector<std::uint8_t> content = test::readFile(dir / "pack.zip");
        const std::size_t record = find(content, "PK\x01\x02" + std::string());
        ASSERT_NE(record, std::string::npos);
        // A record's name starts after its 46-byte fixed part, so "song" becomes "SONG" in the
        // directory only.
        patch(dir / "pack.zip", record + 46, bytesOf("SONG"));
        expectWalked(dir / "pack.zip");
    }
    {
        SCOPED_TRACE("the end record lies before the file's last 16 KB");
        TempDir dir;
        writeArchive(dir / "pack.zip", zip, entries);
        std::vector<std::uint8_t> content = test::readFile(dir / "pack.zip");
        const std::size_t end = find(content, "PK\x05\x06" + std::string());
        // Written without a comment, the end record is the file's last 22 bytes.
        ASSERT_EQ(end + 22, content.size());
        constexpr std::size_t comment = 20'000;
        // Its comment length, little-endian at offset 20, becomes 20,000, and that many bytes are
        // appended. This puts the record 20,022 bytes from the end, beyond the last 16 KB.
        content[end + 20] = comment & 0xFF;
        content[end + 21] = comment >> 8;
        content.resize(content.size() + comment, 'c');
        test::writeFile(dir / "pack.zip", content);
        expectWalked(dir / "pack.zip");
    }
    {
        SCOPED_TRACE("the directory's records do not lead to the entries listed");
        TempDir dir;
        writeArchive(dir / "pack.zip", zip, entries);
        ArchiveIndex listed = ListArchive(dir / "pack.zip");
        ASSERT_NE(listed.zipDirectory, nullptr);
        ZipDirectory swapped = *listed.zipDirectory;
        // Swapping the first and third records of an index already listed makes them lead to
        // entries other than the ones listed. Reads with and without a spool must still give each
        // file its own data.
        std::swap(swapped.records[0], swapped.records[2]);
        listed.zipDirectory = std::make_shared<const ZipDirectory>(swapped);
        const auto index = std::make_shared<const ArchiveIndex>(std::move(listed));
        EXPECT_EQ(readAll(ArchiveSongFiles(index, "song", 1 << 20)), expected);
        const ArchiveSongFiles direct(index, "song", 1 << 20);
        auto spool = std::make_shared<ArchiveSpool>(index, direct.indexFiles(), 1 << 20);
        spool->run();
        EXPECT_EQ(readAll(ArchiveSongFiles(index, "song", 1 << 20, spool)), expected);
    }
}

} // namespace
} // namespace tarnwell

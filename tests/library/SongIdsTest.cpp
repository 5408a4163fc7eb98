// The assignment of song IDs as a pure function: a manifest, the songs a run
// found and what the output folder holds in; which songs convert under which
// IDs, which are unchanged, moved or gone out.
#include "library/SongIds.h"

#include "core/Error.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace tarnwell {
namespace {

using Action = SongIdAssignment::Action;

// Builds a manifest entry whose size 10 and time 20 are the defaults `found` gives, so a found
// song with the same source counts as unchanged unless a case changes its size or its files.
ManifestSong record(std::string source, int id, std::string hash = "", bool pending = false)
{
    ManifestSong song;
    song.source = std::move(source);
    song.id = id;
    song.size = 10;
    song.modified = 20;
    song.chartHash = std::move(hash);
    song.pending = pending;
    return song;
}

// The values go in as key, size, time 20, refused flag and chart hash, matching `record` by
// default.
SongToNumber found(std::string key, std::string hash = "", std::uint64_t size = 10, bool refused = false)
{
    return {std::move(key), size, 20, refused, std::move(hash)};
}

// What one found song should get.
struct Expected {
    Action action;
    int id;
    bool freshId = false;
    // Source whose ID the song took over when it moved; empty for every other song.
    std::optional<std::string> movedFrom = {};
};

// One table row: what goes into AssignSongIds, and what should come out, with `expected` indexed
// like `songs`.
struct Case {
    const char* name;
    std::vector<ManifestSong> manifest;
    std::vector<SongToNumber> songs;
    // Gone sources come first, then two lists of IDs whose files the output folder holds, as the
    // rows' own comments describe.
    SongIdFacts facts;
    int firstId = 100;
    std::vector<Expected> expected;
    std::vector<std::string> vanished = {};
    std::vector<int> strayIds = {};
    std::set<int> reserved = {}; // IDs reserved for the conversion
};

// gtest prints a failing parameter with this, so a failure names its case instead of dumping the
// whole row.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class AssignSongIdsTest : public testing::TestWithParam<Case> {};

// Results are matched to expectations by index, so the assignment must return one entry per found
// song in the order given.
TEST_P(AssignSongIdsTest, Assigns)
{
    const Case& c = GetParam();
    LibraryManifest manifest;
    for (const auto& song : c.manifest)
        manifest.put(song);
    const SongIdAssignment assignment = AssignSongIds(manifest, c.songs, c.facts, c.firstId);
    // An assertion, so the loop below never indexes past either vector.
    ASSERT_EQ(assignment.songs.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
        const auto& got = assignment.songs[i];
        const auto& want = c.expected[i];
        EXPECT_EQ(got.action, want.action) << c.songs[i].key;
        EXPECT_EQ(got.id, want.id) << c.songs[i].key;
        EXPECT_EQ(got.freshId, want.freshId) << c.songs[i].key;
        EXPECT_EQ(got.movedFrom, want.movedFrom) << c.songs[i].key;
        // A recorded manifest entry comes back exactly for the songs that stay unchanged.
        EXPECT_EQ(got.recorded.has_value(), want.action == Action::Unchanged) << c.songs[i].key;
    }
    // Vanished songs are compared by source alone, in the order returned.
    std::vector<std::string> vanished;
    for (const auto& song : assignment.vanished)
        vanished.push_back(song.source);
    EXPECT_EQ(vanished, c.vanished);
    EXPECT_EQ(assignment.strayIds, c.strayIds);
    std::set<int> reserved;
    // Every reservation must be pending; only the set of their IDs is compared, so order and
    // repeats do not count.
    for (const auto& song : assignment.reservations) {
        EXPECT_TRUE(song.pending);
        reserved.insert(song.id);
    }
    EXPECT_EQ(reserved, c.reserved);
}

// No gone sources and no files in the output folder.
const SongIdFacts noFiles{};

// Each row reads name, manifest, found songs, facts, first ID, expected results, vanished, stray
// IDs, reserved IDs; members left out stay empty. In the first row ID 101 has a file, so the three
// new songs get 100, 102 and 103.
INSTANTIATE_TEST_SUITE_P(
    SongIds, AssignSongIdsTest,
    testing::Values(
        Case{"NewSongsTakeTheLowestFreeIdsFromTheFirst",
             {},
             {found("/a"), found("/b"), found("/c")},
             {{}, {101}, {}}, // a file of 101 is there: it is not taken over
             100,
             {{Action::Convert, 100, true}, {Action::Convert, 102, true}, {Action::Convert, 103, true}},
             {},
             {},
             {100, 102, 103}},
        Case{"FirstIdAndIdsTheManifestHolds",
             {record("/old", 500)},
             {found("/new"), found("/old")},
             {{}, {500}, {500}},
             500,
             {{Action::Convert, 501, true}, {Action::Unchanged, 500}},
             {},
             {},
             {501}},
        Case{"UnchangedNeedsTheSameSizeTimeAndBothFiles",
             {record("/a", 100), record("/b", 101), record("/c", 102)},
             {found("/a"), found("/b", "", 11), found("/c")},
             {{}, {100, 101, 102}, {100, 101}}, // 102 lacks one of its files
             100,
             {{Action::Unchanged, 100}, {Action::Convert, 101}, {Action::Convert, 102}}},
        Case{"MovedSongKeepsItsId",
             {record("/old place", 105, "hash1")},
             {found("/new place", "hash1"), found("/other", "hash2")},
             {{"/old place"}, {105}, {105}},
             100,
             {{Action::Convert, 105, false, "/old place"}, {Action::Convert, 100, true}},
             {},
             {},
             {100}},
        Case{"TwoCopiesOfAMovedSong:TheFirstTakesItsId",
             {record("/old", 105, "hash1")},
             {found("/copy1", "hash1"), found("/copy2", "hash1")},
             {{"/old"}, {}, {}},
             100,
             {{Action::Convert, 105, false, "/old"}, {Action::Convert, 100, true}},
             {},
             {},
             {100}},
        Case{"VanishedSongKeepsItsIdOutOfUse",
             {record("/gone", 100, "hash1"), record("/still there but not given", 101)},
             {found("/new", "other hash")},
             {{"/gone"}, {100, 101}, {100, 101}},
             100,
             {{Action::Convert, 102, true}},
             {"/gone"},
             {},
             {102}},
        Case{"PendingSongConvertsAgainUnderItsId",
             {record("/half", 100, "", true)},
             {found("/half")},
             {{}, {100}, {}},
             100,
             {{Action::Convert, 100, true}}},
        Case{"PendingSongGoneFreesItsIdAndItsFiles",
             {record("/half gone", 100, "", true)},
             {found("/new")},
             {{"/half gone"}, {100}, {}},
             100,
             {{Action::Convert, 100, true}},
             {},
             {100},
             {100}},
        Case{"RefusedSongGetsNoId",
             {},
             {found("/big", "", 10, true), found("/small")},
             {},
             100,
             {{Action::Refused, 0}, {Action::Convert, 100, true}},
             {},
             {},
             {100}}),
    [](const testing::TestParamInfo<Case>& info) {
        // gtest allows only letters, digits and underscores in parameter names, so everything
        // else, such as the colon in one case name, is dropped; the cast keeps isalnum defined for
        // bytes above 127.
        std::string name;
        for (const char* c = info.param.name; *c; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c)))
                name += *c;
        return name;
    });

// While nothing is gone no song needs a hash; once "/gone" is gone, only index 1, the song the
// manifest lacks, is asked for, and the known and the refused songs are not.
TEST(SongIds, ChartHashesAreAskedForOnlyWhenASongIsGone)
{
    LibraryManifest manifest;
    manifest.put(record("/known", 100));
    manifest.put(record("/gone", 101));
    const std::vector<SongToNumber> songs{found("/known"), found("/new"), found("/refused", "", 10, true)};
    EXPECT_TRUE(SongsNeedingChartHash(manifest, songs, noFiles).empty());
    SongIdFacts facts;
    facts.goneSources = {"/gone"};
    EXPECT_EQ(SongsNeedingChartHash(manifest, songs, facts), std::vector<std::size_t>{1});
}

TEST(SongIds, NoFreeIdLeftIsAnError)
{
    // The first ID is the largest int and a file already holds it, so no ID is left and the call
    // must throw Error.
    EXPECT_THROW(AssignSongIds({}, {found("/a")}, {{}, {2147483647}, {}}, 2147483647), Error);
}

} // namespace
} // namespace tarnwell

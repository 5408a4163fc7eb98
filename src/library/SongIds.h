#pragma once
// Assigning the songs of a library run their IDs: a pure function of the
// manifest, the songs found and what the output folder holds. It decides
// which songs are converted (new, changed, moved), which are unchanged, which
// the manifest records that are gone, and which IDs are freed.
#include "library/LibraryManifest.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnwell {

// What the assignment needs to know of one song found.
struct SongToNumber {
    std::string key;            // SongIdentity::key()
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    bool refused = false;       // refused before it is converted: it gets no ID
    // The hash of its charts (HashSongCharts), given for the songs that
    // SongsNeedingChartHash names; empty when it could not be read.
    std::string chartHash;
};

// What the assignment needs to know of the disk.
struct SongIdFacts {
    // Sources the manifest records, the run did not find, and that are gone
    // (SongIsGone).
    std::set<std::string> goneSources;
    // IDs that have an o2ma<ID>.ojn or o2ma<ID>.ojm in the output folder.
    std::set<int> idsWithFiles;
    // IDs that have both files, as regular files, that are the ones the
    // manifest records the song wrote (by size and hash).
    std::set<int> idsWithTheirFiles;
};

struct SongIdAssignment {
    enum class Action { Convert, Unchanged, Refused };
    struct Song {
        Action action = Action::Refused;
        int id = 0;
        // No files of this ID were in the output folder before (or they are
        // an interrupted run's): a failed conversion takes its files back and
        // frees the ID.
        bool freshId = false;
        // A song moved: the manifest's source it was, whose record it takes over.
        std::optional<std::string> movedFrom;
        // An unchanged song: its record.
        std::optional<ManifestSong> recorded;
    };
    std::vector<Song> songs;                // one for each song found, in their order
    std::vector<ManifestSong> vanished;     // gone and not moved, in the manifest's order
    std::vector<int> strayIds;              // songs whose conversion was under way and that are gone:
                                            // their records go, and their files
    std::vector<ManifestSong> reservations; // records to keep the fresh IDs while the songs convert
};

// The songs whose chart hash the assignment asks for: when a song the
// manifest records is gone, each song it does not know may be that song moved.
std::vector<std::size_t> SongsNeedingChartHash(const LibraryManifest& manifest, const std::vector<SongToNumber>& songs,
                                               const SongIdFacts& facts);

// A song the manifest records keeps its ID; it is unchanged when its size and
// time are as recorded and both its files are there as it wrote them (not when its conversion
// was under way). A new song whose charts are those of a song gone is that
// song moved and takes its ID. Every other new song takes the lowest ID from
// `firstId` on (past the last one given) that no record holds and no file has.
// A record of a conversion under way whose song is gone is dropped.
SongIdAssignment AssignSongIds(const LibraryManifest& manifest, const std::vector<SongToNumber>& songs,
                               const SongIdFacts& facts, int firstId);

} // namespace tarnwell

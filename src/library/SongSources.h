#pragma once
// Finding the songs of a library, apart from converting them: every folder
// below a folder source that holds charts directly is a song, and so is every
// song folder inside an archive (archives found below a folder source
// included). Nothing is converted or written here.
#include "core/SongFiles.h"
#include "library/ArchiveFiles.h"
#include "library/LibraryReport.h"

#include <compare>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnwell {

// Which song a source is: a folder on disk, or a folder inside an archive.
struct SongIdentity {
    std::filesystem::path location;   // the folder, or the archive file; absolute
    std::optional<std::string> inner; // inside an archive: its song folder ("" for the root, else "A/B")

    bool inArchive() const { return inner.has_value(); }

    // The identity as the manifest keeps it, UTF-8: the folder's path, or
    // "<archive path>//<folder inside>", with "/" between folders. A path
    // whose bytes are not UTF-8 (a folder unpacked with Shift_JIS names, say)
    // is written after a "%" mark with each byte that is not printable ASCII
    // as "%XX", so that the JSON text keeps it whole.
    std::string key() const;
    // The identity that key() wrote.
    static SongIdentity FromKey(const std::string& key);

    auto operator<=>(const SongIdentity&) const = default;
};

// One song as the finding found it.
struct FoundSong {
    SongIdentity identity;
    std::string shown;                           // the report's name: the folder path, or "Pack.zip/Song A"
    std::shared_ptr<const ArchiveIndex> archive; // the listed archive, for a song inside one
    std::uint64_t size = 0;     // folder: all its files; archive: the archive file
    std::int64_t modified = 0;  // the newest modification time, nanoseconds since the epoch
    std::string failure;        // refused before it is converted (past the limits)

    // The song's files; `maxBytes` bounds one read of a song inside an archive.
    // With `spool` (a pass over the song's archive) the files are read from
    // what that pass unpacks.
    std::shared_ptr<const SongFiles> files(std::uint64_t maxBytes,
                                           std::shared_ptr<const ArchiveSpool> spool = nullptr) const;
};

struct SongSearchLimits {
    // A song inside an archive that would unpack to more bytes, or holds
    // more files, is refused before it is unpacked.
    std::uint64_t maxSongBytes = 0;
    std::size_t maxSongEntries = 0;
};

struct FoundSongs {
    std::vector<FoundSong> songs;            // sorted by key, each identity once
    std::vector<LibrarySongReport> failures; // sources that give no song, with the reason
    std::set<std::filesystem::path> archivesListed; // every archive read (absolute), songs or not
};

// The songs that `sources` (folders and archives) hold. A song given twice
// (a folder and a folder inside it) is found once.
FoundSongs FindSongs(const std::vector<std::filesystem::path>& sources, const SongSearchLimits& limits);

// Whether a song the manifest records (by its key) and that the finding did
// not find is gone: its folder no longer holds a chart, or its archive is gone
// or was read and holds that song no more.
bool SongIsGone(const std::string& key, const FoundSongs& found);

} // namespace tarnwell

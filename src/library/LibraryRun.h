#pragma once
// A library run: every song below the given folders and inside the given
// archives converted as the `song` command converts one, several at once,
// with IDs kept stable across runs by the manifest in the output folder.
#include "library/LibraryReport.h"

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <stop_token>
#include <string>
#include <vector>

namespace tarnwell {

inline constexpr std::uint64_t DefaultMaxSongBytes = std::uint64_t(2) << 30; // 2 GB
inline constexpr std::size_t DefaultMaxSongEntries = 20000;

struct LibraryOptions {
    std::vector<std::filesystem::path> sources; // folders and archives
    std::filesystem::path outputFolder;
    int firstId = 100;
    unsigned jobs = 0; // songs converted at once; 0: the usable cores
    // A song inside an archive that would unpack to more bytes, or holds
    // more files, is refused before it is unpacked.
    std::uint64_t maxSongBytes = DefaultMaxSongBytes;
    std::size_t maxSongEntries = DefaultMaxSongEntries;
    // The charts' text encoding as chosen ("CP932", "CP949", "UTF-8"); empty:
    // detected for each song.
    std::string chartEncoding;
    // Where progress shows (stderr): a bar redrawn in place on a terminal,
    // else one line per song. Nothing when null.
    std::ostream* progress = nullptr;
    bool progressOnTerminal = false;
    // Each converted song's OJN file is heard against its charts
    // (CheckSongSound): its lowest score goes into its row.
    bool soundCheck = false;
};

struct LibraryOutcome {
    std::vector<LibrarySongReport> rows; // in the order of the songs' sources
    int converted = 0, unchanged = 0, failed = 0, vanished = 0;
};

// The songs that the sources hold (FindSongs: every folder below a folder
// source that holds charts directly, every song folder inside an archive,
// archives found below a folder source included), given their IDs
// (AssignSongIds), and converted. Songs whose source is unchanged since the
// manifest recorded it are not converted again; new songs take the lowest
// free IDs from firstId. The manifest is saved after each song, so an
// interrupted run loses only the songs in flight. Throws tarnwell::Error when
// nothing can be done at all (the output folder cannot be made, the manifest
// cannot be read).
LibraryOutcome RunLibrary(const LibraryOptions& options, std::stop_token stop = {});

} // namespace tarnwell

#pragma once
// The record of a library run, kept in its output folder: which source became
// which song ID, and what the source looked like when it was converted, so
// that a rerun converts only new or changed songs and keeps every ID.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnwell {

inline constexpr const char* LibraryManifestName = "tarnwell-library.json";
// The song IDs a library gives out and its manifest accepts.
inline constexpr int MinLibrarySongId = 1;
inline constexpr int MaxLibrarySongId = 999'999;

struct ManifestSong {
    // The song's key: an absolute folder path, or "<absolute archive
    // path>//<folder inside>" ("" folder: the archive's root); UTF-8.
    std::string source;
    std::uint64_t size = 0;     // bytes of the source (folder: sum of its files; archive: the archive file)
    std::int64_t modified = 0;  // newest modification time, nanoseconds since the epoch
    std::string chartHash;      // hex hash of the song's charts
    int id = 0;
    std::string title, artist;  // as last converted, for reports of a vanished source
    // What the last conversion gave, for the report of an unchanged song.
    std::array<int, 3> levels{}, notes{};
    int packed = 0, converted = 0, missing = 0, leftOut = 0, warnings = 0;
    // The ID is kept for a song whose conversion was under way: a run that
    // ends before the song does leaves its ID to the next run, with any file
    // of it that was written.
    bool pending = false;
    // The charts' text encoding the song was converted under, when chosen
    // ("CP932"...); empty when detected. A run under another choice converts
    // the song again.
    std::string chartEncoding{};
    // What the conversion wrote: o2ma<ID>.ojn and o2ma<ID>.ojm, so that a
    // rerun tells its own files from others put there since (another run's,
    // say). A record of an older manifest has none: its song converts again.
    struct OutputFile {
        std::uint64_t size = 0;
        std::string sha256; // hex

        bool operator==(const OutputFile&) const = default;
    };
    std::optional<std::array<OutputFile, 2>> outputs{}; // the chart file, then the sample file

    bool operator==(const ManifestSong&) const = default;
};

// The size and SHA-256 of a file; nothing when it does not read.
std::optional<ManifestSong::OutputFile> DescribeOutputFile(const std::filesystem::path& file);
// Whether the song's two files in `outputFolder` are the ones its record says
// it wrote: sizes first, the hashes only when the sizes agree.
bool HasItsOwnOutputs(const ManifestSong& song, const std::filesystem::path& outputFolder);

struct LibraryManifest {
    std::vector<ManifestSong> songs; // sorted by source, each source and each ID once

    // The manifest of `outputFolder`; empty when it has none. Throws
    // tarnwell::Error "The manifest \"PATH\" cannot be read: REASON." when
    // the file does not read or is not a manifest: anything but a regular
    // file at its name (a named pipe is not waited on), or a song ID outside
    // MinLibrarySongId to MaxLibrarySongId.
    static LibraryManifest Load(const std::filesystem::path& outputFolder);
    // Replaces the manifest of `outputFolder` as a whole: an interruption
    // leaves the earlier file or the new one. Throws tarnwell::Error with the
    // file system's reason when it cannot.
    void save(const std::filesystem::path& outputFolder) const;

    const ManifestSong* find(const std::string& source) const;
    // Adds `song`, or replaces the song of its source.
    void put(ManifestSong song);
    std::set<int> ids() const;
};

// The lowest ID from `first` on that is neither in `taken` nor has an
// o2ma<ID>.ojn or o2ma<ID>.ojm in `outputFolder`; throws tarnwell::Error when
// none is up to MaxLibrarySongId.
int LowestFreeSongId(const std::set<int>& taken, const std::filesystem::path& outputFolder, int first);

} // namespace tarnwell

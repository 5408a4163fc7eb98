#pragma once
// Files that a chart names, looked up inside its song folder only: a chart is
// outside input, and its paths must not reach other files.
#include "core/SongFiles.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwell {

struct SongFileLookup {
    enum class Outcome { Found, Missing, Refused };
    Outcome outcome = Outcome::Missing;
    std::filesystem::path file; // when Found
};

// Looks up the files that a song's charts name inside its folder. Each
// folder it passes is listed at most once, so a song of many samples named
// in another letter case or with another extension than their files costs
// one listing, not one per sample.
class SongFileFinder {
public:
    explicit SongFileFinder(std::filesystem::path songFolder);
    // The same look-ups among a song's files that lie inside an archive: a
    // found file is its path relative to the song's folder. A name matches
    // a file by its decoded name or by the bytes the archive stores; a text
    // that is not UTF-8 is also matched decoded as CP932 and as CP949, since
    // charts written on Japanese and Korean systems name files in those.
    explicit SongFileFinder(const SongFiles& files);

    // The file that `text` (as a chart writes it: "\" or "/" between
    // folders, any letter case; an exact name wins, then the smallest name
    // that matches) names inside the song folder; with `byOtherExtensions`,
    // a missing one is also looked up by its stem with the fallback
    // extensions of samples, in their order. Refused when the text is
    // absolute ("/x", "\x", "C:x"), has a ".." component, or leads out of
    // the folder through a symbolic link.
    SongFileLookup find(std::string_view text, bool byOtherExtensions);

private:
    // Folded name -> the smallest entry name of that folder that folds to it.
    using Listing = std::map<std::string, std::string>;
    const Listing& listing(const std::filesystem::path& folder);
    std::optional<std::filesystem::path> entry(const std::filesystem::path& folder, const std::string& name);

    SongFileLookup findInFiles(const std::vector<std::string>& components, bool byOtherExtensions) const;

    std::filesystem::path songFolder_;
    std::map<std::filesystem::path, Listing> listings_;
    // For a song inside an archive: "A/B/name" (as decoded and as stored)
    // -> the file's path, exactly and folded to upper case.
    const SongFiles* files_ = nullptr;
    std::map<std::string, std::string> exactFiles_, foldedFiles_;
};

// Whether `file`, with every symbolic link resolved, lies inside `folder`:
// a song's files that lead out of its folder are not read.
bool LiesInsideFolder(const std::filesystem::path& folder, const std::filesystem::path& file);

// One look-up with a finder of its own.
SongFileLookup FindSongFile(const std::filesystem::path& songFolder, std::string_view text, bool byOtherExtensions);

// The lowest song ID from `first` on whose o2ma<ID>.ojn is not in `outputFolder`.
int NextFreeSongId(const std::filesystem::path& outputFolder, int first = 100);

} // namespace tarnwell

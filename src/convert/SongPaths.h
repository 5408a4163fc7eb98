#pragma once
// Files that a chart names, looked up inside its song folder only: a chart is
// outside input, and its paths must not reach other files.
#include "core/PathLookup.h"
#include "core/SongFiles.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwell {

struct SongFileLookup {
    enum class Outcome { Found, Missing, Refused };
    Outcome outcome = Outcome::Missing;
    // When Found: the file as SongFiles::location names it (on disk the
    // folder's path joined with the file's), and its path among the song's
    // files (SongFiles::read takes it).
    std::filesystem::path file;
    std::string path;
};

// Looks up the files that a song's charts name inside its folder. On disk,
// each folder it passes is listed at most once, so a song of many samples
// named in another letter case or with another extension than their files
// costs one listing, not one per sample. Inside an archive, a name matches a
// file by its decoded name or by the bytes the archive stores. A text that is
// not UTF-8 is also matched in the other readings of file texts
// (FileTextReadings), since charts written on Japanese and Korean systems
// name files in those, and its CP932 characters whose second byte is that of
// "\" are not split there.
class SongFileFinder {
public:
    // `files` must outlive the finder.
    explicit SongFileFinder(const SongFiles& files);
    // A song folder on disk.
    explicit SongFileFinder(std::filesystem::path songFolder);

    // The file that `text` (as a chart writes it: "\" or "/" between
    // folders, any letter case; an exact name wins, then the smallest name
    // that matches) names inside the song folder; with `byOtherExtensions`,
    // a missing one is also looked up by its stem with the fallback
    // extensions of samples, in their order. Refused when the text is
    // absolute ("/x", "\x", "C:x"), has a ".." component, or leads out of
    // the folder through a symbolic link.
    SongFileLookup find(std::string_view text, bool byOtherExtensions);

    // The song's files that the look-ups search.
    const SongFiles& files() const { return *files_; }

private:
    // Folded name -> the smallest entry name of that folder that folds to it.
    using Listing = std::map<std::string, std::string>;
    const Listing& listing(const std::filesystem::path& folder);
    // The name of the entry of `folder` that `name` names.
    std::optional<std::string> entry(const std::filesystem::path& folder, const std::string& name);

    SongFileLookup findOnDisk(const std::vector<std::string>& components, bool byOtherExtensions);
    SongFileLookup findInFiles(const std::vector<std::string>& components, bool byOtherExtensions) const;

    std::shared_ptr<const SongFiles> ownFiles_; // when made for a folder's path
    const SongFiles* files_ = nullptr;
    const std::filesystem::path* songFolder_ = nullptr; // on disk
    std::map<std::filesystem::path, Listing> listings_;
    // Inside an archive: "A/B/name" (as decoded and as stored) -> the
    // file's path, exactly and folded to upper case.
    std::map<std::string, std::string> exactFiles_, foldedFiles_;
};


// One look-up with a finder of its own.
SongFileLookup FindSongFile(const std::filesystem::path& songFolder, std::string_view text, bool byOtherExtensions);

// The lowest song ID from `first` on whose o2ma<ID>.ojn is not in `outputFolder`.
int NextFreeSongId(const std::filesystem::path& outputFolder, int first = 100);

} // namespace tarnwell

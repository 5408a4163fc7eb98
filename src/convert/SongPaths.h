#pragma once
// Files that a chart names, looked up inside its song folder only: a chart is
// outside input, and its paths must not reach other files.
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

    std::filesystem::path songFolder_;
    std::map<std::filesystem::path, Listing> listings_;
};

// One look-up with a finder of its own.
SongFileLookup FindSongFile(const std::filesystem::path& songFolder, std::string_view text, bool byOtherExtensions);

// The lowest song ID from `first` on whose o2ma<ID>.ojn is not in `outputFolder`.
int NextFreeSongId(const std::filesystem::path& outputFolder, int first = 100);

} // namespace tarnwell

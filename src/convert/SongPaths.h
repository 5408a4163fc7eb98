#pragma once
// Files that a chart names, looked up inside its song folder only: a chart is
// outside input, and its paths must not reach other files.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwell {

struct SongFileLookup {
    enum class Outcome { Found, Missing, Refused };
    Outcome outcome = Outcome::Missing;
    std::filesystem::path file; // when Found
};

// The file that `text` (as a chart writes it: "\" or "/" between folders,
// any letter case) names inside `songFolder`; with `byOtherExtensions`, a
// missing one is also looked up with the fallback extensions of samples.
// Refused when the text is absolute ("/x", "\x", "C:x"), has a ".."
// component, or leads out of the folder through a symbolic link.
SongFileLookup FindSongFile(const std::filesystem::path& songFolder, std::string_view text, bool byOtherExtensions);

// The lowest song ID from `first` on whose o2ma<ID>.ojn is not in `outputFolder`.
int NextFreeSongId(const std::filesystem::path& outputFolder, int first = 100);

} // namespace tarnwell

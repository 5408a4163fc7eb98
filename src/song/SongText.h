#pragma once
// The song information that a folder's chart headers give.
#include <string>
#include <string_view>
#include <vector>

namespace tarnwell {

// Charts of one song often end their title with their difficulty in
// brackets ("Song [7key Beginner]", "Song (ANOTHER)"). The song's title is
// what the titles share: each title without such a trailing bracket; when they
// still differ, their longest common start, cut back to whole words.
std::string SongTitle(const std::vector<std::string>& chartTitles);

// The titles the charts carry once the trailing bracket is removed, each
// once, in the order they come; empty titles are left out. More than one:
// the charts disagree on the song's title.
std::vector<std::string> DistinctSongTitles(const std::vector<std::string>& chartTitles);

// O2Jam's genre code (0 Ballad ... 10 Etc) for a BMS #GENRE text, by keywords
// (case-insensitive); 10 when nothing fits.
int GenreFromText(std::string_view genre);

} // namespace tarnwell

#pragma once
// The song information that a folder's chart headers give.
#include <string>
#include <string_view>
#include <vector>

namespace tarnwell {

// The encoding of a chart's text, told by uchardet from its bytes (the whole
// chart gives it the most to go on), as an iconv name: "UTF-8" (also for
// plain ASCII and with a byte-order mark), "CP932" for Shift_JIS, "CP949"
// for EUC-KR, or what uchardet names otherwise. "CP932" when it cannot tell:
// most charts without a byte-order mark are Japanese.
std::string DetectChartEncoding(std::string_view chartBytes);

// Header text of a chart in `encoding`, as UTF-8 (undecodable bytes as "?").
std::string ChartTextToUtf8(std::string_view bytes, const std::string& encoding);

// Charts of one song often end their title with their difficulty in
// brackets ("Song [7key Beginner]", "Song (ANOTHER)"). The song's title is
// what the titles share: each title without such a trailing bracket; when they
// still differ, their longest common start, cut back to whole words.
std::string SongTitle(const std::vector<std::string>& chartTitles);

// The leading integer of a text such as "12", "12+" or " 7 (insane)"; 0 when
// it starts with none.
int LeadingInteger(std::string_view text);

// O2Jam's genre code (0 Ballad ... 10 Etc) for a BMS #GENRE text, by keywords
// (case-insensitive); 10 when nothing fits.
int GenreFromText(std::string_view genre);

} // namespace tarnwell

#pragma once
// What a library run did with each song: the table printed at its end and the
// report file (--report) in JSON or CSV, with the same fields.
#include <array>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwell {

struct LibrarySongReport {
    std::string source;           // as the user sees it: the folder path, or "Pack.zip/Song A"
    int id = 0;                   // 0: none (failed before an ID was given)
    std::string title, artist;
    std::array<int, 3> levels{};  // EX, NX, HX
    std::array<int, 3> notes{};   // per difficulty
    int packed = 0, converted = 0, missing = 0; // samples
    int leftOut = 0;              // samples the two banks had no room for
    int warnings = 0;
    enum class Result { Converted, Unchanged, Failed, Vanished } result = Result::Failed;
    std::string reason;           // why it failed
    // With the sound check: the lowest score of the converted song's
    // difficulties against its charts (0 to 1); nullopt when not checked.
    std::optional<double> sound;
};

// "converted", "unchanged", "failed", "vanished".
std::string_view ResultText(LibrarySongReport::Result result);
// The result as the table and the progress lines show it: "failed: REASON"
// for a failure, else ResultText.
std::string ResultWithReason(const LibrarySongReport& row);
// The song as the progress lines name it: "ID Title - Artist" (each part
// only when known), or its source while it has no title.
std::string SongLabel(const LibrarySongReport& row);

// The columns a terminal gives `utf8`: East Asian wide and fullwidth
// characters take two, combining marks none.
std::size_t DisplayWidth(std::string_view utf8);

// The end-of-run table: ID, Title, Artist, Levels ("3/7/12"), Notes
// ("512/843/1204"), Packed, Converted, Missing, Left out, Warnings, Result; columns
// aligned by display width, long titles and artists cut with "…". A song
// without a title shows its source in the Title column (a long one cut at its
// start, so that the song's own folder shows); what a row cannot
// know (the ID of a song that failed before it had one, the output of a
// failed or vanished song) shows as "-". With `soundColumn`, a "Sound"
// column before Result holds each song's sound check score.
void PrintLibraryTable(std::ostream& out, const std::vector<LibrarySongReport>& rows, bool soundColumn = false);

enum class LibraryReportFormat { Json, Csv };
// The format the name of `file` asks for (".json" or ".csv", any letter
// case); throws tarnwell::Error "The report must end in .json or .csv:
// \"FILE\"." for any other name.
LibraryReportFormat LibraryReportFormatOf(const std::filesystem::path& file);

// Writes the rows into `file` as LibraryReportFormatOf says: JSON
// {"songs": [...]} or CSV (RFC 4180, UTF-8, a header row), the table's
// fields plus "source" and "reason"; what the table shows as "-" is null in
// JSON and empty in CSV. With `soundColumn`, each song also has its sound
// check score ("sound"). The file replaces an earlier one only when complete;
// throws tarnwell::Error with the file system's reason when it cannot.
void WriteLibraryReport(const std::filesystem::path& file, const std::vector<LibrarySongReport>& rows,
                        bool soundColumn = false);

} // namespace tarnwell

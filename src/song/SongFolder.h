#pragma once
// What a BMS song folder gives for one O2Jam song: its charts for EX, NX and
// HX, the song information from their headers, and the two pictures. Used by
// the command line's `song` and by the window's "Open song folder...".
#include "convert/ConversionJob.h"
#include "formats/KeyMap.h"
#include "song/ChartChoice.h"

#include "core/SongFiles.h"

#include <array>
#include <memory>
#include <filesystem>
#include <string>
#include <vector>

namespace tarnwell {

// Whether the file name is that of a chart: .bms, .bme or .bml, in any letter case.
bool IsSongChartName(const std::filesystem::path& path);
// The chart files of a song folder: every .bms, .bme and .bml (any letter
// case) directly in it, sorted by name. A chart that is a symbolic link
// leading out of the folder is not one of them (its name goes to `refused`
// when given), as no file of a song is read from outside its folder.
std::vector<std::filesystem::path> FindSongCharts(const std::filesystem::path& folder,
                                                  std::vector<std::filesystem::path>* refused = nullptr);
// The same for a song folder inside an archive: paths of `files`, sorted.
std::vector<std::string> FindSongCharts(const SongFiles& files);

struct SongPlan {
    std::filesystem::path folder; // a song inside an archive: as SongFiles::describe() names it
    std::shared_ptr<const SongFiles> files; // a song inside an archive: its files
    std::vector<SongChartCandidate> candidates; // every chart of the folder
    SongChartChoice choice;
    std::array<std::filesystem::path, 3> charts; // EX, NX, HX: a borrowed one repeats its chart
    // Song information as UTF-8, decoded from each chart's own encoding.
    std::string title, artist, editor;
    int genre = 10;
    std::array<int, 3> levels{};
    PictureData loadingPicture, previewPicture; // not present when the charts name none that decodes
    // The key map preset that plays the most of the chosen charts' notes
    // (the start-up preset when several play as many).
    std::size_t keyMapPreset = StartupPresetIndex;
    // The choice of charts, and what was left out (refused paths, pictures
    // that do not decode), for the log.
    std::vector<std::string> logLines;
    // SHA-256 (hex) of every chart of the folder, as HashSongCharts gives it.
    std::string chartHash;
};

// "The <kind> \"<name>\" holds no BMS chart (.bms, .bme or .bml).": a
// folder or an archive without charts.
std::string NoSongChartText(const std::string& kind, const std::string& name);

// The hash of a song folder's charts (their file names and bytes, in name
// order) without planning it: to know a song again after it moved.
std::string HashSongCharts(const std::filesystem::path& folder);
std::string HashSongCharts(const SongFiles& files);

// Reads the folder's charts and plans the song. Throws tarnwell::Error
// "The folder \"...\" holds no BMS chart (.bms, .bme or .bml)." when it has
// none, and the reading's own error when a chart cannot be read.
SongPlan PlanSongFolder(const std::filesystem::path& folder);
// The same for a song folder inside an archive: its charts are the .bms,
// .bme and .bml files directly in it, and everything is read from `files`.
SongPlan PlanSong(std::shared_ptr<const SongFiles> files);

// Fills `job` from the plan: song fields, the chart of each difficulty, the
// pictures, the song's sample table read from the folder at conversion, and
// the key map preset, the options a song is converted with (the faithful reading, conversion
// of other formats, samples found by other extensions). Fields the caller
// sets afterwards override these.
void ApplySongPlan(const SongPlan& plan, ConversionJob& job);

} // namespace tarnwell

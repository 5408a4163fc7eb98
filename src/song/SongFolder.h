#pragma once
// What a BMS song folder gives for one O2Jam song: its charts for EX, NX and
// HX, the song information from their headers, and the two pictures. Used by
// the command line's `song` and by the window's "Open song folder...".
#include "convert/ChartFormats.h"
#include "convert/ConversionJob.h"
#include "formats/KeyMap.h"
#include "song/ChartChoice.h"

#include "core/LogSink.h"
#include "core/SongFiles.h"

#include <array>
#include <memory>
#include <filesystem>
#include <string>
#include <vector>

namespace tarnwell {

// The chart files of a song: every file directly in its folder whose name
// is that of a chart of a known format (ChartFormats), as paths of `files`,
// sorted.
std::vector<std::string> FindSongCharts(const SongFiles& files);

struct SongPlan {
    std::filesystem::path folder; // as SongFiles::describe() names it
    std::shared_ptr<const SongFiles> files; // the song's files
    std::vector<SongChartCandidate> candidates; // every chart of the folder
    SongChartChoice choice;
    // EX, NX, HX as SongFiles::location names them: a borrowed one repeats its chart.
    std::array<std::filesystem::path, 3> charts;
    // Song information as UTF-8, decoded from the charts' text encoding.
    std::string title, artist, editor;
    // The charts' text encoding, detected or chosen (an iconv name: "CP932"...).
    std::string textEncoding;
    int genre = 10;
    std::array<int, 3> levels{};
    PictureData loadingPicture, previewPicture; // not present when the charts name none that decodes
    // The key map preset that plays the most of the chosen charts' notes
    // (the start-up preset when several play as many).
    std::size_t keyMapPreset = StartupPresetIndex;
    // The choice of charts, and what was left out (refused paths, pictures
    // that do not decode), for the log.
    std::vector<LogLine> logLines;
    // SHA-256 (hex) of every chart of the folder, as HashSongCharts gives it.
    std::string chartHash;
};

// The hash of a song's charts (their file names and bytes, in name order)
// without planning it: to know a song again after it moved.
std::string HashSongCharts(const SongFiles& files);

// Reads the song's charts and plans the song. Throws tarnwell::Error
// NoSongChartText("folder", ...) when it has none, "Cannot open \"...\"."
// when a chart does not open, and the reading's own error when a chart
// cannot be read.
// `chartEncoding`: the charts' text encoding as the user chose it ("CP932",
// "CP949", "UTF-8"), or empty to detect it (DetectSongTextEncodings).
SongPlan PlanSong(std::shared_ptr<const SongFiles> files, const std::string& chartEncoding = {});
// PlanSong of a song folder on disk.
SongPlan PlanSongFolder(const std::filesystem::path& folder, const std::string& chartEncoding = {});

// Fills `job` from the plan: song fields, the chart of each difficulty, the
// pictures, the song's sample table read from the folder at conversion, and
// the key map preset, the options a song is converted with (the faithful reading, conversion
// of other formats, samples found by other extensions). Fields the caller
// sets afterwards override these.
void ApplySongPlan(const SongPlan& plan, ConversionJob& job);

} // namespace tarnwell

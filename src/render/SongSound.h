#pragma once
// Where a song's sound comes from: an OJN file with the OJM its header names
// (beside it; scrambled samples descrambled, both banks), a BMS chart read as
// BMS players play it with its folder's samples (looked up as a conversion
// looks them up), or a song folder (the chart that `song` chooses for each
// difficulty). Each sample is opened once, shared by the difficulties, and
// decoded when the mix plays it.
#include "core/LogSink.h"
#include "core/SongFiles.h"
#include "formats/OjnNotes.h"
#include "render/ChartSound.h"
#include "song/SongFolder.h"

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tarnwell {

// 0, 1 or 2 for "EX", "NX" or "HX" (any letter case); -1 for any other text.
int DifficultyIndex(const std::string& name);

struct DifficultySound {
    bool present = false; // read (asked for, and the source has it)
    Chart chart;
    ChartSoundBank bank;
    std::string chartName; // the chart it plays, for messages
};

struct SongSound {
    std::array<DifficultySound, 3> difficulties;
    // What was left out: an OJM that is missing, samples that do not decode.
    std::vector<LogLine> log;
};

using WantedDifficulties = std::array<bool, 3>;
inline constexpr WantedDifficulties EveryDifficulty{true, true, true};

// The OJN file's difficulties; throws tarnwell::Error when it cannot be read.
SongSound LoadOjnSound(const std::filesystem::path& ojn, WantedDifficulties wanted = EveryDifficulty);
// One BMS chart (a path among `files`) for every wanted difficulty.
SongSound LoadBmsChartSound(std::shared_ptr<const SongFiles> files, const std::string& chart,
                            WantedDifficulties wanted = EveryDifficulty);
// The charts that `song` plays for each difficulty.
SongSound LoadSongFolderSound(std::shared_ptr<const SongFiles> files, WantedDifficulties wanted = EveryDifficulty);
// The same for a song planned already.
SongSound LoadSongPlanSound(const SongPlan& plan, WantedDifficulties wanted = EveryDifficulty);
// By what `path` is: a folder, an .ojn file or a chart.
SongSound LoadSongSound(const std::filesystem::path& path, WantedDifficulties wanted = EveryDifficulty);
bool IsOjnPath(const std::filesystem::path& path);

} // namespace tarnwell

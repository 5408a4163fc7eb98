#pragma once
// One sample table for a whole song: the files that its charts' #WAV lines
// name, each file once, numbered for the song, and per chart the song number
// that each of its object codes plays.
#include "core/LogSink.h"
#include "formats/OjnLayout.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tarnwell {

inline constexpr int ChartCodeCount = static_cast<int>(ChartSampleCodeCount); // "00" to "ZZ"
// Each bank holds sample values 1 to 1000 (references 0 to 999).
inline constexpr int SongBankSize = 1000;

// What the table needs of one chosen chart.
struct ChartSampleUses {
    struct Wav {
        std::string fileText; // as the chart writes it
        int line = 0;
    };
    std::array<Wav, ChartCodeCount> wav{}; // by code; empty text: no #WAV line
    // The codes its objects play, in order of first use, and whether a
    // playable lane plays them (otherwise only the background does).
    using Use = OjnSampleUse;
    std::vector<Use> uses;
};

// The sample value a note cell carries (1 to 1000) and its bank; value 0:
// the code plays nothing.
using SongSampleRef = OjnSampleRef;

struct SongSampleEntry {
    std::filesystem::path file; // as SongFiles::location names it; empty when the file was not found
    std::string path;           // the file among the song's files (SongFiles::read takes it)
    std::string fileText;       // as the first chart that names it writes it
    bool secondBank = false;
    int reference = 0;          // value - 1
};

struct SongSampleTable {
    // First bank in order of first use, then the second bank.
    std::vector<SongSampleEntry> entries;
    // Per chart (in the order given): code -> sample.
    std::vector<std::array<SongSampleRef, ChartCodeCount>> codeMaps;
    // Refused paths, missing files, samples left out for want of room.
    std::vector<LogLine> logLines;
    int firstBankCount = 0;
    int secondBankCount = 0;
    // The song's samples (files of the same bytes counting once), left out
    // or not: heard on a lane, or only in the background.
    int laneSamples = 0;
    int backgroundSamples = 0;
    // Samples left out because the two banks cannot hold them all, and the
    // notes (a long note's two ends each) and background sounds that then
    // play nothing.
    int leftOut = 0;
    std::int64_t silentNotes = 0;
    std::int64_t silentBackgroundSounds = 0;
};

// The samples both banks hold together.
inline constexpr int SongSampleRoom = 2 * SongBankSize;

// Samples heard on a playable lane of any chart fill the first bank,
// numbered from 1 in order of first use (chart by chart); past 1,000 the
// rest of them go into the second bank, and samples heard only in the
// background fill what is left of it (past that, what is left of the first).
// Files of the same bytes, whatever
// their names, codes or charts, are one sample. Paths are looked up inside
// `songFolder` only (see FindSongFile); a refused or missing file still gets
// its number, so the notes keep their place, and a log line. Only when the
// two banks cannot hold every sample are samples left out, named in one log
// line: those heard only in the background first, then those of the lanes,
// each the least heard first.
SongSampleTable PlanSongSamples(const std::filesystem::path& songFolder, const std::vector<ChartSampleUses>& charts,
                                bool findByOtherExtensions);
// The same with the song's own finder (a song inside an archive).
class SongFileFinder;
SongSampleTable PlanSongSamples(SongFileFinder& finder, const std::vector<ChartSampleUses>& charts,
                                bool findByOtherExtensions);

} // namespace tarnwell

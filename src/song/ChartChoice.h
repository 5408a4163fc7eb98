#pragma once
// Which of a song folder's charts play EX, NX and HX.
#include "core/LogSink.h"

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace tarnwell {

// What the choice needs to know of one chart of the folder.
struct SongChartCandidate {
    std::filesystem::path path;
    int player = 1;     // #PLAYER: 1 single play, 2 couple, 3 double play
    int keyMode = 7;    // 5, 7, 10 or 14, from the keys the chart's notes use (they decide)
    int difficulty = 0; // #DIFFICULTY 1 (beginner) to 5 (insane); 0 when absent
    int playLevel = 0;  // the leading integer of #PLAYLEVEL; 0: unknown
    int noteCount = 0;  // playable notes
    // Notes per key-map entry (0 to 8 player 1's keys, 9 to 17 player 2's).
    std::array<int, 18> keyNotes{};
};

struct SongChartChoice {
    // Index into the candidates for EX, NX, HX; a difficulty without a chart
    // of its own plays the nearest chosen chart's notes (`borrowed`).
    std::array<int, 3> chart{-1, -1, -1};
    std::array<bool, 3> borrowed{};
    // One line per difficulty naming its chart and why, for the log.
    std::vector<LogLine> logLines;
    bool empty() const { return chart[0] < 0; }
};

// Single-player charts are preferred: those of 7 keys alone when there are
// three or more of them, else those of 5 and 7 keys together; 14-key and
// double-play charts count only when nothing else exists. They are
// ordered by #DIFFICULTY, then #PLAYLEVEL, then note count (then file name);
// a chart whose level is unknown (#PLAYLEVEL missing or 0) goes after as many
// of those as have no more notes than it. The easiest plays EX, the hardest
// HX, and NX the one in between closest to the middle. With fewer than three, a missing difficulty borrows the notes
// of the nearest chart (NX those of EX, HX those of NX).
SongChartChoice ChooseDifficulties(const std::vector<SongChartCandidate>& candidates);

} // namespace tarnwell

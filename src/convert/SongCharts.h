#pragma once
// A song folder's charts as its conversion reads them: each difficulty laid
// out first with the chart's own sample codes, then, once all are read, one
// sample table for the song and the note sections written with it.
#include "convert/ConversionJob.h"
#include "convert/SongPaths.h"
#include "convert/SongSamples.h"
#include "core/LogSink.h"
#include "formats/OjnLayout.h"
#include "formats/OjnNotes.h"

#include <array>
#include <map>
#include <string>

namespace tarnwell {

class SongCharts {
public:
    // Reads the chart of difficulty `d` with its format's reading (see
    // ChartFormats): from `bytes` when given (a song inside an archive),
    // else from the file at `path`.
    void read(int d, const std::string& path, ChartSummary& summary, const KeyMap& keyMap,
              const std::vector<int>& randomValues, LogSink& log, const std::vector<std::uint8_t>* bytes = nullptr);
    // Plans the song's sample table from the charts read, its files looked up
    // with `finder` (of the song's folder or of its files inside an archive),
    // logs its lines and writes every section with the song's sample
    // numbers.
    SongSampleTable planSamples(SongFileFinder& finder, bool findByOtherExtensions, LogSink& log);

    // The bytes of difficulty `d`'s note section, known once it is read.
    std::size_t sectionSize(int d) const;
    // The note section of difficulty `d`, once the samples are planned.
    NotePackageStream& section(int d) { return sections_[static_cast<std::size_t>(d)]; }

private:
    std::vector<ChartSampleUses> chartUses() const;
    SongSampleTable write(SongSampleTable table, LogSink& log);

    std::array<OjnNoteLayout, 3> layouts_;
    std::array<NotePackageStream, 3> sections_;
    std::array<ChartSampleUses, 3> uses_;
    std::array<bool, 3> read_{};
};

// The song's sample table as converting `job` (a song folder's job) would
// plan it, its charts read without a log: to show it before converting.
SongSampleTable PreviewSongSamples(const ConversionJob& job);

// The charts of a song inside an archive, read in one pass: chart path ->
// its bytes. A path that is no file of the song is left out.
std::map<std::string, std::vector<std::uint8_t>> ReadSongChartFiles(const SongFiles& files,
                                                                    const std::array<std::string, 3>& paths);

} // namespace tarnwell

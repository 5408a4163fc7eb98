#include "convert/SongCharts.h"

#include "convert/ChartFormats.h"
#include "convert/SongPaths.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace tarnwell {

void SongCharts::read(int d, const std::string& path, ChartSummary& summary, const KeyMap& keyMap,
                      const std::vector<int>& randomValues, LogSink& log, const std::vector<std::uint8_t>* bytes)
{
    const auto i = static_cast<std::size_t>(d);
    // The chart's format reads it into the chart model and lays it out with
    // the chart's own sample codes; the song's sample uses come from that.
    ChartReading reading;
    ChartFormatForReading(path).read(path, bytes, reading, keyMap, randomValues, log);
    sections_[i].clear();
    layouts_[i] = std::move(reading.layout);
    summary = reading.summary;
    ChartSampleUses& uses = uses_[i];
    uses = ChartSampleUses{};
    uses.wav = reading.wav;
    uses.uses = layouts_[i].sampleUses();
    read_[i] = true;
}

std::vector<ChartSampleUses> SongCharts::chartUses() const
{
    std::vector<ChartSampleUses> charts;
    for (std::size_t d = 0; d < 3; ++d)
        if (read_[d])
            charts.push_back(uses_[d]);
    return charts;
}

SongSampleTable SongCharts::planSamples(SongFileFinder& finder, bool findByOtherExtensions, LogSink& log)
{
    return write(PlanSongSamples(finder, chartUses(), findByOtherExtensions), log);
}

std::size_t SongCharts::sectionSize(int d) const
{
    std::size_t size = 0;
    for (const OjnNoteLayout::Package& package : layouts_[static_cast<std::size_t>(d)].packages)
        size += NotePackageSize(package.cells.size());
    return size;
}

SongSampleTable SongCharts::write(SongSampleTable table, LogSink& log)
{
    for (const auto& line : table.logLines)
        log.write(line);
    OjnSampleBankPlan plan;
    // A note whose code has no sample stays in place, silent: its value names
    // no sample of the container.
    plan.silentValue =
        static_cast<std::uint16_t>(table.firstBankCount < SongBankSize ? table.firstBankCount + 1 : 0xFFFF);
    std::size_t chart = 0; // the table's charts are the ones read, in order
    for (std::size_t d = 0; d < 3; ++d) {
        if (!read_[d])
            continue;
        plan.codes = table.codeMaps[chart++];
        sections_[d].clear();
        layouts_[d].write(sections_[d], &plan);
        layouts_[d] = {};
    }
    return table;
}

SongSampleTable PreviewSongSamples(const ConversionJob& job)
{
    class DiscardingLogSink final : public LogSink {
    public:
        void append(const std::string&) override {}
    } quiet;
    SongCharts charts;
    for (int d = EX; d <= HX; ++d) {
        std::error_code error;
        const std::string& path = job.chartPaths[static_cast<std::size_t>(d)];
        if (path.empty() || !std::filesystem::is_regular_file(path, error))
            continue;
        ChartSummary summary;
        try {
            charts.read(d, path, summary, job.keyMap, job.randomValues, quiet);
        } catch (const std::exception&) {
            // A chart that stops the reading shows its error at conversion.
        }
    }
    SongFileFinder finder(job.songFolder);
    return charts.planSamples(finder, job.sampleOptions.findByOtherExtensions, quiet);
}

std::map<std::string, std::vector<std::uint8_t>> ReadSongChartFiles(const SongFiles& files,
                                                                    const std::array<std::string, 3>& paths)
{
    std::vector<std::string> wanted;
    for (const auto& path : paths)
        if (!path.empty() && std::find(wanted.begin(), wanted.end(), path) == wanted.end())
            wanted.push_back(path);
    std::map<std::string, std::vector<std::uint8_t>> charts;
    files.read(wanted, [&](std::size_t index, std::vector<std::uint8_t>& bytes) {
        charts.emplace(wanted[index], std::move(bytes));
    });
    return charts;
}

} // namespace tarnwell

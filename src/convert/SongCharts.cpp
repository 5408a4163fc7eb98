#include "convert/SongCharts.h"

#include "bms/BmsDocument.h"
#include "convert/SongNotes.h"
#include "translate/ReadBmsFaithful.h"

#include <filesystem>
#include <system_error>

namespace tarnwell {

void SongCharts::read(int d, const std::string& path, ChartSummary& summary, const KeyMap& keyMap,
                      const std::vector<int>& randomValues, LogSink& log)
{
    const auto i = static_cast<std::size_t>(d);
    const BmsDocument document = BmsDocument::Read(path);
    sections_[i].clear();
    ReadBmsFaithful(sections_[i], document, summary, keyMap, randomValues, log);
    ChartSampleUses& uses = uses_[i];
    uses = ChartSampleUses{};
    for (const BmsLine& line : document.lines())
        if (line.kind == BmsLineKind::Header && line.header == BmsHeaderKind::Wav)
            uses.wav[line.code] = {std::string(line.value), static_cast<int>(line.number)};
    uses.uses = CollectSampleUses(sections_[i]);
    read_[i] = true;
}

SongSampleTable SongCharts::planSamples(const std::filesystem::path& songFolder, bool findByOtherExtensions,
                                        LogSink& log)
{
    std::vector<ChartSampleUses> charts;
    std::array<std::size_t, 3> chartOf{};
    for (std::size_t d = 0; d < 3; ++d)
        if (read_[d]) {
            chartOf[d] = charts.size();
            charts.push_back(uses_[d]);
        }
    SongSampleTable table = PlanSongSamples(songFolder, charts, findByOtherExtensions);
    for (const auto& line : table.logLines)
        log.append(line);
    // A note whose code has no sample stays in place, silent: its value names
    // no sample of the container.
    const auto silent =
        static_cast<std::uint16_t>(table.firstBankCount < SongBankSize ? table.firstBankCount + 1 : 0xFFFF);
    for (std::size_t d = 0; d < 3; ++d)
        if (read_[d])
            RemapSampleCodes(sections_[d], table.codeMaps[chartOf[d]], silent);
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
    return charts.planSamples(job.songFolder, job.sampleOptions.findByOtherExtensions, quiet);
}

} // namespace tarnwell

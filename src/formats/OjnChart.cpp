#include "formats/OjnChart.h"

#include "formats/OjnNotes.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tarnwell {

namespace {

bool usable(double value) { return std::isfinite(value) && value > 0; }

struct LaneCell {
    ChartPosition position;
    std::int64_t line = 0;
    int sample = 0;
    OjnNoteType kind = OjnNoteType::Normal; // Normal, LongStart or LongEnd
};

constexpr std::size_t LaneCount = ojn_channel::LastLane - ojn_channel::FirstLane + 1;

} // namespace

int NoteSampleNumber(std::uint16_t value, std::uint8_t noteType)
{
    const bool secondBank = (noteType & static_cast<std::uint8_t>(OjnNoteType::SecondBank)) != 0;
    return (secondBank ? 1000 : 0) + static_cast<int>(value) - 1;
}

OjnChartReading ReadOjnChart(std::span<const OjnPackage> packages, double startTempo, std::int32_t measureLimit)
{
    std::vector<OjnPackageView> views;
    views.reserve(packages.size());
    for (const OjnPackage& package : packages)
        views.push_back(ViewOf(package));
    return ReadOjnChart(views, startTempo, measureLimit);
}

OjnChartReading ReadOjnChart(std::span<const OjnPackageView> packages, double startTempo, std::int32_t measureLimit)
{
    OjnChartReading reading;
    Chart& chart = reading.chart;
    chart.startTempo = startTempo;
    std::array<std::vector<LaneCell>, LaneCount> lanes;
    for (std::size_t index = 0; index < packages.size(); ++index) {
        const OjnPackageView& p = packages[index];
        if (p.measure < 0 || p.measure >= measureLimit)
            continue;
        chart.lastMeasure = std::max(chart.lastMeasure, p.measure);
        const auto line = static_cast<std::int64_t>(index);
        const std::size_t cells = p.cellCount();
        // Reduced only for the cells that are read: a package of 65535 cells
        // can hold a single one.
        const auto position = [&](std::size_t c) { return ChartPosition::Reduced(p.measure, c, cells); };
        for (std::size_t c = 0; c < cells; ++c) {
            if (p.channel == ojn_channel::MeasureLength) {
                if (const double length = p.tempoAt(c); usable(length))
                    chart.measureLengths[p.measure] = length;
            } else if (p.channel == ojn_channel::Tempo) {
                if (const double bpm = p.tempoAt(c); usable(bpm))
                    chart.tempoChanges.push_back({position(c), bpm, line});
            } else if (p.sampleAt(c) != 0) {
                const std::uint8_t type = p.noteTypeAt(c);
                const int sample = NoteSampleNumber(p.sampleAt(c), type) + 1;
                if (!ojn_channel::IsLane(p.channel)) {
                    ChartNote note;
                    note.position = position(c);
                    note.sample = sample;
                    note.line = note.endLine = line;
                    chart.notes.push_back(note);
                    continue;
                }
                const auto kind = static_cast<OjnNoteType>(type % 4);
                lanes[p.channel - ojn_channel::FirstLane].push_back(
                    {position(c), line, sample,
                     kind == OjnNoteType::LongStart || kind == OjnNoteType::LongEnd ? kind : OjnNoteType::Normal});
            }
        }
    }

    for (std::size_t lane = 0; lane < lanes.size(); ++lane) {
        std::vector<LaneCell>& cells = lanes[lane];
        std::stable_sort(cells.begin(), cells.end(),
                         [](const LaneCell& a, const LaneCell& b) { return a.position < b.position; });
        const LaneCell* open = nullptr;
        for (const LaneCell& cell : cells) {
            ChartNote note;
            note.position = cell.position;
            note.lane = ChartLane{1, static_cast<int>(lane)};
            note.sample = cell.sample;
            note.line = note.endLine = cell.line;
            if (cell.kind == OjnNoteType::LongStart) {
                // A start that follows an unfinished one leaves that one alone.
                reading.loneLongNoteCells += open ? 1 : 0;
                open = &cell;
                continue;
            }
            if (cell.kind == OjnNoteType::LongEnd) {
                if (!open) {
                    ++reading.loneLongNoteCells;
                    continue;
                }
                note.position = open->position;
                note.sample = open->sample;
                note.line = open->line;
                note.end = cell.position;
                note.endSample = cell.sample;
                open = nullptr;
            }
            chart.notes.push_back(note);
        }
        reading.loneLongNoteCells += open ? 1 : 0;
    }
    return reading;
}

} // namespace tarnwell

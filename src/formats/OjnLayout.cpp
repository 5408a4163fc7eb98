#include "formats/OjnLayout.h"

#include "formats/OjnChart.h"
#include "formats/OjnReader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace tarnwell {

namespace {

constexpr std::uint64_t MaxCells = MaxPlayableCellCount;

// The greatest common divisor of a cell count (1 to 192) and a cell (0 to 191),
// filled at start (as a constant expression it passes clang's step limit).
const auto SmallDivisors = [] {
    std::array<std::array<std::uint8_t, MaxCells>, MaxCells + 1> table{};
    for (std::uint32_t n = 1; n <= MaxCells; ++n)
        for (std::uint32_t c = 0; c < MaxCells; ++c)
            table[n][c] = static_cast<std::uint8_t>(std::gcd(n, c));
    return table;
}();

// Where the objects of one line (or one measure's tempo changes) go: the
// packages, each with its measure and cell count, and each object's package
// and cell.
struct CellPlan {
    struct Package {
        std::int32_t measure;
        std::uint32_t cells;
    };
    struct Place {
        std::uint32_t package;
        std::uint32_t cell;
    };
    std::vector<Package> packages;
    std::vector<Place> places;

    ChartPosition positionOf(std::size_t object) const
    {
        // A package has at most 192 cells: the common divisor comes from a table.
        const Place& place = places[object];
        const Package& package = packages[place.package];
        const std::uint32_t g = SmallDivisors[package.cells][place.cell];
        return {package.measure, place.cell / g, package.cells / g};
    }
};

// The 1/192 of its measure after `p` (which is on that grid).
ChartPosition nextGridPlace(const ChartPosition& p)
{
    const std::uint64_t next = std::uint64_t{p.num} * MaxCells / p.den + 1;
    return next >= MaxCells ? ChartPosition{p.measure + 1, 0, 1} : ChartPosition::Reduced(p.measure, next, MaxCells);
}

// A stop: where the chart puts it, and where it is written (a place that
// needs more than 192 cells moves back to the 1/192 before it, so that it
// never passes an object, a tempo change or a measure start after it).
struct StopPlace {
    ChartPosition exact;
    ChartPosition written;
};

ChartPosition writtenStopPlace(const ChartPosition& exact)
{
    if (exact.den <= MaxCells)
        return exact;
    return ChartPosition::Reduced(exact.measure, std::uint64_t{exact.num} * MaxCells / exact.den, MaxCells);
}

// Plans positions whose denominators may exceed a package's 192 cells: those
// move to the nearest 1/192 of their measure (the count of them is returned),
// but never to the other side of a stop (`stops`, by exact place): an object
// after a stop plays after it, one before or at it before it. Then the
// positions are shared out into as few packages of at most 192 cells as their
// denominators allow, largest denominators first.
std::int64_t planPositions(std::vector<ChartPosition>& positions, CellPlan& plan,
                           const std::vector<StopPlace>& stops = {})
{
    plan.packages.clear();
    plan.places.clear();
    std::int64_t moved = 0;
    for (ChartPosition& p : positions) {
        if (p.den <= MaxCells)
            continue;
        const std::uint64_t nearest = (std::uint64_t{p.num} * MaxCells * 2 + p.den) / (2 * std::uint64_t{p.den});
        ChartPosition to = nearest >= MaxCells ? ChartPosition{p.measure + 1, 0, 1}
                                               : ChartPosition::Reduced(p.measure, nearest, MaxCells);
        const auto stop = std::lower_bound(stops.begin(), stops.end(), p,
                                           [](const StopPlace& s, const ChartPosition& q) { return s.exact < q; });
        if (stop != stops.end() && stop->exact == p) {
            to = stop->written;
        } else {
            if (stop != stops.begin() && !(std::prev(stop)->written < to))
                to = nextGridPlace(std::prev(stop)->written);
            if (stop != stops.end() && stop->written < to)
                to = stop->written;
        }
        p = to;
        ++moved;
    }
    using Key = std::pair<std::int32_t, std::uint32_t>; // (measure, denominator)
    const auto largestDenominatorFirst = [](const Key& a, const Key& b) {
        return a.first != b.first ? a.first < b.first : a.second > b.second;
    };
    std::vector<Key> keys;
    keys.reserve(positions.size());
    for (const ChartPosition& p : positions)
        keys.emplace_back(p.measure, p.den);
    std::sort(keys.begin(), keys.end(), largestDenominatorFirst);
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::vector<std::uint32_t> packageOfKey(keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const auto [measure, den] = keys[k];
        std::optional<std::uint32_t> chosen;
        for (std::uint32_t j = 0; j < plan.packages.size() && !chosen; ++j) {
            auto& package = plan.packages[j];
            const std::uint64_t together = std::lcm(std::uint64_t{package.cells}, std::uint64_t{den});
            if (package.measure == measure && together <= MaxCells) {
                package.cells = static_cast<std::uint32_t>(together);
                chosen = j;
            }
        }
        if (!chosen) {
            chosen = static_cast<std::uint32_t>(plan.packages.size());
            plan.packages.push_back({measure, den});
        }
        packageOfKey[k] = *chosen;
    }
    for (const ChartPosition& p : positions) {
        const auto key = std::lower_bound(keys.begin(), keys.end(), Key(p.measure, p.den), largestDenominatorFirst);
        const std::uint32_t package = packageOfKey[static_cast<std::size_t>(key - keys.begin())];
        plan.places.push_back({package, p.num * (plan.packages[package].cells / p.den)});
    }
    return moved;
}

// Plans the objects of one line of `measure` (`positions`, exact and in
// order): one package of the smallest cell count that keeps every object
// where it is, or packages split by denominators when that count passes 192.
std::int64_t planLine(std::int32_t measure, std::vector<ChartPosition>& positions, CellPlan& plan,
                      const std::vector<StopPlace>& stops)
{
    std::uint64_t cells = 1;
    for (const ChartPosition& p : positions) {
        cells = std::lcm(cells, std::uint64_t{p.den});
        if (cells > MaxCells)
            return planPositions(positions, plan, stops);
    }
    plan.packages.assign(1, {measure, static_cast<std::uint32_t>(cells)});
    plan.places.clear();
    for (const ChartPosition& p : positions)
        plan.places.push_back({0, static_cast<std::uint32_t>(p.num * (cells / p.den))});
    return 0;
}

// A note's start or end on a lane, until clashes are resolved.
struct KeyObject {
    ChartPosition place; // where it is written
    std::uint32_t note = 0;
    std::uint32_t package = 0;
    std::uint32_t cell = 0;
    std::uint16_t lane = 0;
    bool isEnd = false;
    bool clashed = false;
    bool dropped = false;
    bool normal = false; // its long note lost its other end
    std::uint32_t partner = 0;
};

// An object of the chart as the layout wrote it: its note, which end, and
// its written place.
struct PlacedObject {
    std::uint32_t note = 0;
    bool isEnd = false;
    ChartPosition written;
};

// One line of the source chart in one measure: its notes' starts and ends,
// or its tempo changes.
struct Line {
    enum class Kind : std::uint8_t { Key, Background, Tempo } kind;
    std::int32_t measure = 0;
    std::uint16_t lane = 0;
    struct Object {
        ChartPosition position;
        std::uint32_t item; // note or tempo change
        bool isEnd;
    };
    std::vector<Object> objects;
};

class Layout {
public:
    Layout(const Chart& chart, const KeyMap& keyMap, OjnNoteLayout& out)
        : chart_(chart), keyMap_(keyMap), tempoMap_(chart), out_(out)
    {
    }

    void run();
    // Every note start and end placed (dropped ones too), where it was written.
    const std::vector<PlacedObject>& placedObjects() const { return placed_; }

private:
    void collectLines();
    void placeStops();
    void placeLines();
    void resolveClashes();
    void writeTiming();
    std::uint32_t addPackage(std::int32_t measure, std::uint16_t channel, std::uint32_t cells)
    {
        out_.packages.push_back({measure, channel, std::vector<std::uint32_t>(cells, 0)});
        return static_cast<std::uint32_t>(out_.packages.size() - 1);
    }

    const Chart& chart_;
    const KeyMap& keyMap_;
    ChartTempoMap tempoMap_;
    OjnNoteLayout& out_;

    // Lines by (source line, lane or kind, measure): a line of a split
    // measure becomes a line in each part.
    std::map<std::tuple<std::int64_t, int, int>, Line> lines_;
    std::vector<StopPlace> stopPlaces_; // by exact place
    std::vector<KeyObject> keyObjects_; // in the source's order
    std::vector<std::uint32_t> notePackages_; // the packages of key and background lines
    std::map<ChartPosition, double> lineTempo_; // the tempo changes where they are written
    std::vector<PlacedObject> placed_;
};

void Layout::collectLines()
{
    constexpr int BackgroundKind = 100;
    constexpr int TempoKind = 101;
    constexpr int UnlanedKind = 102;
    for (std::uint32_t n = 0; n < chart_.notes.size(); ++n) {
        const ChartNote& note = chart_.notes[n];
        if (!note.lane) {
            Line& line = lines_[{note.line, BackgroundKind, note.position.measure}];
            line.kind = Line::Kind::Background;
            line.measure = note.position.measure;
            line.objects.push_back({note.position, n, false});
            continue;
        }
        const std::int32_t lane = keyMap_.lookup(*note.lane);
        if (!ojn_channel::IsLane(static_cast<std::uint16_t>(std::max(lane, 0)))) {
            // A key without a lane still sounds: its line is a background line.
            Line& line = lines_[{note.line, UnlanedKind, static_cast<int>(note.lane->index())}];
            line.kind = Line::Kind::Background;
            line.measure = note.position.measure;
            line.objects.push_back({note.position, n, false});
            ++out_.unlanedNotes;
            continue;
        }
        const auto addObject = [&](std::int64_t number, const ChartPosition& position, bool isEnd) {
            Line& line = lines_[{number, static_cast<int>(note.lane->index()), position.measure}];
            line.kind = Line::Kind::Key;
            line.measure = position.measure;
            line.lane = static_cast<std::uint16_t>(lane);
            line.objects.push_back({position, n, isEnd});
        };
        addObject(note.line, note.position, false);
        if (note.end)
            addObject(note.endLine, *note.end, true);
    }
    for (std::uint32_t t = 0; t < chart_.tempoChanges.size(); ++t) {
        const ChartTempoChange& change = chart_.tempoChanges[t];
        Line& line = lines_[{change.line, TempoKind, change.position.measure}];
        line.kind = Line::Kind::Tempo;
        line.measure = change.position.measure;
        line.objects.push_back({change.position, t, false});
    }
    for (auto& [key, line] : lines_)
        std::stable_sort(line.objects.begin(), line.objects.end(),
                         [](const Line::Object& a, const Line::Object& b) { return a.position < b.position; });
}

// Where every stop stands, before the objects are placed: an object that
// moves to the 1/192 grid keeps its side of each stop.
void Layout::placeStops()
{
    for (const ChartStop& stop : chart_.stops) {
        const ChartPosition written = writtenStopPlace(stop.position);
        if (!(written == stop.position))
            ++out_.movedObjects;
        stopPlaces_.push_back({stop.position, written});
    }
    std::sort(stopPlaces_.begin(), stopPlaces_.end(),
              [](const StopPlace& a, const StopPlace& b) { return a.exact < b.exact; });
}

void Layout::placeLines()
{
    std::map<std::int32_t, std::uint16_t> backgroundLayers;
    lineTempo_[ChartPosition{}] = chart_.startTempo;
    std::vector<ChartPosition> positions;
    CellPlan plan;
    for (auto& [key, line] : lines_) {
        positions.clear();
        for (const Line::Object& object : line.objects)
            positions.push_back(object.position);
        out_.movedObjects += planLine(line.measure, positions, plan, stopPlaces_);
        if (line.kind == Line::Kind::Tempo) {
            for (std::size_t e = 0; e < line.objects.size(); ++e)
                lineTempo_[plan.positionOf(e)] = chart_.tempoChanges[line.objects[e].item].bpm;
            continue;
        }
        const std::uint16_t channel = line.kind == Line::Kind::Key
            ? line.lane
            : static_cast<std::uint16_t>(ojn_channel::FirstBackground + backgroundLayers[line.measure]++);
        const auto first = static_cast<std::uint32_t>(out_.packages.size());
        for (const auto& package : plan.packages)
            notePackages_.push_back(addPackage(package.measure, channel, package.cells));
        for (std::size_t e = 0; e < line.objects.size(); ++e) {
            const Line::Object& object = line.objects[e];
            const CellPlan::Place& place = plan.places[e];
            if (line.kind == Line::Kind::Background) {
                placed_.push_back({object.item, false, plan.positionOf(e)});
                out_.packages[first + place.package].cells[place.cell] =
                    SampleCell(static_cast<std::uint16_t>(chart_.notes[object.item].sample), OjnNoteType::Normal);
                ++out_.eventCount;
                continue;
            }
            KeyObject keyObject;
            keyObject.place = plan.positionOf(e);
            keyObject.note = object.item;
            keyObject.package = first + place.package;
            keyObject.cell = place.cell;
            keyObject.lane = line.lane;
            keyObject.isEnd = object.isEnd;
            keyObjects_.push_back(keyObject);
            placed_.push_back({object.item, object.isEnd, keyObject.place});
        }
    }
}

// Of two notes at one time on one lane, the first in the source's order
// stays; the other end of a long note that loses one is a normal note (an
// #LNOBJ end plays nothing on its own).
void Layout::resolveClashes()
{
    // The two ends of each long note find each other.
    std::map<std::uint32_t, std::uint32_t> startOf;
    for (std::uint32_t i = 0; i < keyObjects_.size(); ++i)
        if (!keyObjects_[i].isEnd && chart_.notes[keyObjects_[i].note].isLong())
            startOf[keyObjects_[i].note] = i;
    for (std::uint32_t i = 0; i < keyObjects_.size(); ++i) {
        if (!keyObjects_[i].isEnd)
            continue;
        const std::uint32_t start = startOf.at(keyObjects_[i].note);
        keyObjects_[i].partner = start;
        keyObjects_[start].partner = i;
    }

    std::vector<std::uint32_t> order(keyObjects_.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const KeyObject& x = keyObjects_[a];
        const KeyObject& y = keyObjects_[b];
        if (x.lane != y.lane)
            return x.lane < y.lane;
        if (!(x.place == y.place))
            return x.place < y.place;
        return a < b;
    });
    // One warning per chart line, with the count of its dropped notes: a
    // dense line drops most of its notes.
    std::vector<std::pair<std::int64_t, std::int64_t>> clashes; // line, notes
    std::unordered_map<std::int64_t, std::size_t> clashOfLine;
    for (std::size_t k = 1; k < order.size(); ++k) {
        const KeyObject& first = keyObjects_[order[k - 1]];
        KeyObject& second = keyObjects_[order[k]];
        if (first.lane != second.lane || !(first.place == second.place))
            continue;
        second.clashed = true;
        const ChartNote& note = chart_.notes[second.note];
        const std::int64_t line = second.isEnd ? note.endLine : note.line;
        const auto [at, added] = clashOfLine.try_emplace(line, clashes.size());
        if (added)
            clashes.push_back({line, 0});
        ++clashes[at->second].second;
    }
    for (const auto& [line, notes] : clashes)
        out_.clashLines.push_back(
            LogLine::warning(ObjectCountText("A note at the time of another note on its lane was dropped", notes), line));

    for (KeyObject& object : keyObjects_) {
        if (!object.clashed)
            continue;
        object.dropped = true;
        const ChartNote& note = chart_.notes[object.note];
        if (!note.isLong() || object.normal)
            continue;
        KeyObject& other = keyObjects_[object.partner];
        if (other.clashed)
            continue;
        if (other.isEnd && note.endIsMark) {
            other.dropped = true;
            continue;
        }
        other.normal = true;
        out_.unendedLines.push_back(LogLine::warning("A long note that nothing ends was written as a normal note",
                                                     other.isEnd ? note.endLine : note.line));
    }

    for (const KeyObject& object : keyObjects_) {
        if (object.dropped)
            continue;
        const ChartNote& note = chart_.notes[object.note];
        const OjnNoteType type = !note.isLong() || object.normal ? OjnNoteType::Normal
            : object.isEnd                                        ? OjnNoteType::LongEnd
                                                                  : OjnNoteType::LongStart;
        out_.packages[object.package].cells[object.cell] = SampleCell(static_cast<std::uint16_t>(note.sample), type);
        ++out_.eventCount;
        ++out_.noteCount;
    }
}

// Tempo changes, stops as tempo slices, the start tempo and the measure
// lengths.
void Layout::writeTiming()
{
    const auto tempoAt = [&](const ChartPosition& p) { return std::prev(lineTempo_.upper_bound(p))->second; };

    // Stops of one place add up.
    std::map<ChartPosition, double> stops; // seconds
    for (std::size_t s = 0; s < chart_.stops.size(); ++s)
        stops[writtenStopPlace(chart_.stops[s].position)] += tempoMap_.stopSeconds(chart_.stops[s]);
    out_.stops = static_cast<std::int64_t>(chart_.stops.size());

    std::map<ChartPosition, double> tempo = lineTempo_;
    std::vector<std::pair<ChartPosition, double>> slices; // a stop's place and its slice's tempo
    for (const auto& [stopAt, stopSeconds] : stops) {
        // A lambda may not capture a structured binding before C++20 in
        // clang 14: a plain copy of the place.
        const ChartPosition at = stopAt;
        // The slice runs to the next 1/192 of the measure, or to the next
        // object of any channel when that comes first.
        ChartPosition end = nextGridPlace(at);
        const auto consider = [&](const ChartPosition& p) {
            if (at < p && p < end)
                end = p;
        };
        for (const std::uint32_t index : notePackages_) {
            const OjnNoteLayout::Package& package = out_.packages[index];
            if (package.measure != at.measure)
                continue;
            const auto cells = static_cast<std::uint32_t>(package.cells.size());
            for (std::uint32_t c = 0; c < cells; ++c)
                if (package.cells[c] != 0)
                    consider(ChartPosition::Reduced(package.measure, c, cells));
        }
        for (const auto& change : lineTempo_)
            consider(change.first);
        for (const auto& stop : stops)
            consider(stop.first);

        const double inForce = tempoAt(at);
        const double sliceBeats = tempoMap_.beatOf(end) - tempoMap_.beatOf(at);
        slices.emplace_back(at, sliceBeats * 60.0 / (sliceBeats * 60.0 / inForce + stopSeconds));
        if (!stops.count(end))
            tempo[end] = tempoAt(end);
    }
    for (const auto& [at, sliceTempo] : slices)
        tempo[at] = sliceTempo;

    // The start tempo sits in the package at the section's start.
    out_.packages[0].cells[0] = FloatCell(static_cast<float>(tempo.begin()->second));
    tempo.erase(tempo.begin());
    std::vector<ChartPosition> positions;
    CellPlan plan;
    for (auto from = tempo.begin(); from != tempo.end();) {
        auto to = from;
        positions.clear();
        std::vector<double> values;
        while (to != tempo.end() && to->first.measure == from->first.measure) {
            positions.push_back(to->first);
            values.push_back(to->second);
            ++to;
        }
        planPositions(positions, plan);
        const auto first = static_cast<std::uint32_t>(out_.packages.size());
        for (const auto& package : plan.packages)
            addPackage(package.measure, ojn_channel::Tempo, package.cells);
        for (std::size_t e = 0; e < values.size(); ++e) {
            const auto& place = plan.places[e];
            out_.packages[first + place.package].cells[place.cell] = FloatCell(static_cast<float>(values[e]));
        }
        from = to;
    }
    for (const auto& [measure, length] : chart_.measureLengths) {
        const std::uint32_t package = addPackage(measure, ojn_channel::MeasureLength, 1);
        out_.packages[package].cells[0] = FloatCell(static_cast<float>(length));
    }
}

void Layout::run()
{
    addPackage(0, ojn_channel::Tempo, 1); // the start tempo
    collectLines();
    placeStops();
    placeLines();
    resolveClashes();
    writeTiming();
}

// Lays out `chart` into `out`; returns where each note start and end went.
std::vector<PlacedObject> layOut(const Chart& chart, const KeyMap& keyMap, OjnNoteLayout& out)
{
    Layout layout(chart, keyMap, out);
    layout.run();
    return layout.placedObjects();
}

// Measures of the chart cut into equal parts, each an OJN measure of its own
// with its own length; the measures after a split one shift by its extra
// parts. Parts come in powers of two: their lengths are exact as 32-bit
// floats and add up to the measure's length exactly.
class MeasureSplit {
public:
    std::uint32_t parts(std::int32_t measure) const
    {
        const auto found = splits_.find(measure);
        return found == splits_.end() ? 1 : found->second.parts;
    }
    // The OJN measure where `measure` starts.
    std::int32_t first(std::int32_t measure) const
    {
        const auto after = splits_.lower_bound(measure);
        return measure + (after == splits_.begin() ? 0 : std::prev(after)->second.shiftThrough);
    }
    // Where `p` lies in the OJN measures.
    ChartPosition place(const ChartPosition& p) const
    {
        const std::uint64_t scaled = std::uint64_t{p.num} * parts(p.measure);
        return ChartPosition::Reduced(first(p.measure) + static_cast<std::int32_t>(scaled / p.den), scaled % p.den,
                                      p.den);
    }
    // The measures added by the splits.
    std::int32_t extraMeasures() const { return splits_.empty() ? 0 : splits_.rbegin()->second.shiftThrough; }
    std::int32_t splitMeasures() const { return static_cast<std::int32_t>(splits_.size()); }

    void setParts(std::int32_t measure, std::uint32_t parts)
    {
        splits_[measure].parts = parts;
        std::int32_t shift = 0;
        for (auto& [m, split] : splits_)
            split.shiftThrough = shift += static_cast<std::int32_t>(split.parts) - 1;
    }

    // The chart with its places in OJN measures.
    Chart apply(const Chart& chart) const
    {
        Chart split = chart;
        for (ChartNote& note : split.notes) {
            note.position = place(note.position);
            if (note.end)
                note.end = place(*note.end);
        }
        for (ChartTempoChange& change : split.tempoChanges)
            change.position = place(change.position);
        for (ChartStop& stop : split.stops)
            stop.position = place(stop.position);
        split.measureLengths.clear();
        for (const auto& [measure, length] : chart.measureLengths)
            if (parts(measure) == 1)
                split.measureLengths[first(measure)] = length;
        for (const auto& [measure, s] : splits_)
            for (std::uint32_t j = 0; j < s.parts; ++j)
                split.measureLengths[first(measure) + static_cast<std::int32_t>(j)] = chart.measureLength(measure) / s.parts;
        split.lastMeasure = first(chart.lastMeasure) + static_cast<std::int32_t>(parts(chart.lastMeasure)) - 1;
        return split;
    }

private:
    struct Split {
        std::uint32_t parts = 1;
        std::int32_t shiftThrough = 0; // the measures added by this split and those before it
    };
    std::map<std::int32_t, Split> splits_;
};

// A measure's end that moves by more than this counts as moving what follows.
constexpr double DriftTolerance = 1e-6; // seconds
// Once a chart needs splits, they go on until each object is this near: a
// margin for readers that add up times in another order or precision.
constexpr double SplitAim = 0.0009; // seconds
// Each round doubles the parts of the measures that need it.
constexpr int MaxSplitRounds = 16;

// The chart's own times of every note start and end and of every measure
// start, as BMS players time them, to compare a layout with.
class ChartTimes {
public:
    explicit ChartTimes(const Chart& chart);

    std::int32_t highestMeasure() const { return highest_; }

    struct Errors {
        // Objects more than `aim` and more than OjnTimingTolerance off.
        std::int64_t offObjects = 0;
        std::int64_t beyondTolerance = 0;
        // The measures that more parts would place better, ascending.
        std::vector<std::int32_t> measures;
    };
    // How far the objects of a layout of the chart, split by `split`, land
    // from their times (the layout's tempo and length packages are read back
    // as a reader reads them), and the measures to split further when some
    // are more than `aim` off.
    Errors compare(const OjnNoteLayout& layout, const std::vector<PlacedObject>& placed, const MeasureSplit& split,
                   double aim) const;

private:
    // A place of `measure` that `parts` parts cannot hold on 192 cells.
    bool tooFine(std::int32_t measure, std::uint32_t parts) const;

    const Chart& chart_;
    std::int32_t highest_ = 0;
    std::vector<double> noteSeconds_;    // the start and the end of each note
    std::vector<double> measureSeconds_; // where measures 0 to highest_ + 1 start
    // Per measure, the denominators of its places above 192.
    std::map<std::int32_t, std::vector<std::uint32_t>> fineDenominators_;
};

ChartTimes::ChartTimes(const Chart& chart) : chart_(chart)
{
    std::vector<ChartPosition> places; // every place that times or sounds
    for (const ChartNote& note : chart.notes) {
        places.push_back(note.position);
        if (note.end)
            places.push_back(*note.end);
    }
    for (const ChartTempoChange& change : chart.tempoChanges)
        places.push_back(change.position);
    for (const ChartStop& stop : chart.stops)
        places.push_back(stop.position);
    highest_ = std::max<std::int32_t>(chart.lastMeasure, 0);
    for (const ChartPosition& p : places) {
        highest_ = std::max(highest_, p.measure);
        if (p.den > MaxCells)
            fineDenominators_[p.measure].push_back(p.den);
    }
    if (!chart.measureLengths.empty())
        highest_ = std::max(highest_, chart.measureLengths.rbegin()->first);
    for (auto& [measure, denominators] : fineDenominators_) {
        std::sort(denominators.begin(), denominators.end());
        denominators.erase(std::unique(denominators.begin(), denominators.end()), denominators.end());
    }

    // The tempo's time from a map without the stops, and the stops added in
    // one pass over the places in order (a stop holds after its place).
    Chart tempoOnly;
    tempoOnly.startTempo = chart.startTempo;
    tempoOnly.tempoChanges = chart.tempoChanges;
    tempoOnly.measureLengths = chart.measureLengths;
    tempoOnly.lastMeasure = highest_;
    const ChartTempoMap withoutStops(tempoOnly);
    const ChartTempoMap withStops(chart);
    std::vector<std::pair<ChartPosition, double>> stops;
    for (const ChartStop& stop : chart.stops)
        stops.emplace_back(stop.position, withStops.stopSeconds(stop));
    std::sort(stops.begin(), stops.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });

    struct Point {
        ChartPosition at;
        double* seconds;
    };
    noteSeconds_.assign(2 * chart.notes.size(), 0.0);
    measureSeconds_.assign(static_cast<std::size_t>(highest_) + 2, 0.0);
    std::vector<Point> points;
    for (std::size_t n = 0; n < chart.notes.size(); ++n) {
        points.push_back({chart.notes[n].position, &noteSeconds_[2 * n]});
        if (chart.notes[n].end)
            points.push_back({*chart.notes[n].end, &noteSeconds_[2 * n + 1]});
    }
    for (std::int32_t m = 0; m <= highest_ + 1; ++m)
        points.push_back({{m, 0, 1}, &measureSeconds_[static_cast<std::size_t>(m)]});
    std::sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.at < b.at; });
    double held = 0.0;
    std::size_t next = 0;
    for (const Point& point : points) {
        for (; next < stops.size() && stops[next].first < point.at; ++next)
            held += stops[next].second;
        *point.seconds = withoutStops.secondsAt(point.at) + held;
    }
}

bool ChartTimes::tooFine(std::int32_t measure, std::uint32_t parts) const
{
    const auto found = fineDenominators_.find(measure);
    if (found == fineDenominators_.end())
        return false;
    // i/d of a measure lies at (i * parts mod d)/d of its part: reduced, a
    // denominator of d / gcd(d, parts).
    return std::any_of(found->second.begin(), found->second.end(),
                       [&](std::uint32_t d) { return d / std::gcd(d, parts) > MaxCells; });
}

ChartTimes::Errors ChartTimes::compare(const OjnNoteLayout& layout, const std::vector<PlacedObject>& placed,
                                       const MeasureSplit& split, double aim) const
{
    NotePackageStream timing;
    for (const OjnNoteLayout::Package& package : layout.packages)
        if (ojn_channel::HoldsFloats(package.channel))
            AppendNotePackage(timing, package.measure, package.channel, package.cells);
    const std::vector<OjnPackage> packages = ReadNotePackages(timing);
    const Chart read = ReadOjnChart(packages, static_cast<float>(chart_.startTempo), OjnMeasureLimit).chart;
    const ChartTempoMap written(read);

    const auto measures = static_cast<std::size_t>(highest_) + 1;
    std::vector<double> startError(measures + 1);
    for (std::size_t m = 0; m <= measures; ++m)
        startError[m] = written.secondsAt({split.first(static_cast<std::int32_t>(m)), 0, 1}) - measureSeconds_[m];
    // Each measure's own error: of its objects and its end, against its start.
    std::vector<double> ownError(measures, 0.0);
    for (std::size_t m = 0; m < measures; ++m)
        ownError[m] = std::abs(startError[m + 1] - startError[m]);
    Errors errors;
    std::int32_t earliest = highest_;
    for (const PlacedObject& object : placed) {
        const ChartNote& note = chart_.notes[object.note];
        const std::int32_t measure = object.isEnd ? note.end->measure : note.position.measure;
        const double error = written.secondsAt(object.written) - noteSeconds_[2 * object.note + object.isEnd];
        errors.beyondTolerance += std::abs(error) > OjnTimingTolerance ? 1 : 0;
        if (std::abs(error) > aim) {
            ++errors.offObjects;
            earliest = std::min(earliest, measure);
        }
        if (measure >= 0) {
            const auto m = static_cast<std::size_t>(measure);
            ownError[m] = std::max(ownError[m], std::abs(error - startError[m]));
        }
    }
    if (errors.offObjects == 0)
        return errors;
    for (std::int32_t m = 0; m <= highest_; ++m)
        if (ownError[static_cast<std::size_t>(m)] > aim && tooFine(m, split.parts(m)))
            errors.measures.push_back(m);
    if (errors.measures.empty()) {
        // Objects off by what the measures before them add up to: the
        // measures that move their end.
        for (std::int32_t m = 0; m <= std::max(earliest, 0); ++m) {
            const auto i = static_cast<std::size_t>(m);
            if (std::abs(startError[i + 1] - startError[i]) > DriftTolerance && tooFine(m, split.parts(m)))
                errors.measures.push_back(m);
        }
    }
    return errors;
}

} // namespace

std::vector<OjnSampleUse> OjnNoteLayout::sampleUses() const
{
    struct Event {
        std::int32_t measure;
        std::size_t index, count;
        int code;
        bool playable;
    };
    std::vector<Event> events;
    for (const Package& package : packages) {
        if (ojn_channel::HoldsFloats(package.channel))
            continue;
        for (std::size_t i = 0; i < package.cells.size(); ++i)
            if (const std::uint16_t code = CellSampleCode(package.cells[i]); code != 0)
                events.push_back({package.measure, i, package.cells.size(), code, ojn_channel::IsLane(package.channel)});
    }
    // By time: measure, then the exact fraction index / count.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        if (a.measure != b.measure)
            return a.measure < b.measure;
        return static_cast<std::uint64_t>(a.index) * b.count < static_cast<std::uint64_t>(b.index) * a.count;
    });
    std::vector<OjnSampleUse> uses;
    uses.reserve(events.size());
    for (const Event& event : events)
        uses.push_back({event.code, event.playable});
    return uses;
}

void OjnNoteLayout::write(NotePackageStream& stream, const OjnSampleBankPlan* plan) const
{
    std::size_t size = 0;
    for (const Package& package : packages)
        size += NotePackageSize(package.cells.size());
    stream.reserve(stream.size() + size);
    std::vector<std::uint32_t> cells;
    for (const Package& package : packages) {
        if (!plan || ojn_channel::HoldsFloats(package.channel)) {
            AppendNotePackage(stream, package.measure, package.channel, package.cells);
            continue;
        }
        cells = package.cells;
        for (std::uint32_t& cell : cells) {
            const std::uint16_t code = CellSampleCode(cell);
            if (code == 0)
                continue;
            const OjnSampleRef ref = code < ChartSampleCodeCount ? plan->codes[code] : OjnSampleRef{};
            const std::uint16_t value = ref.value != 0 ? ref.value : plan->silentValue;
            std::uint32_t type = cell >> 24;
            if (ref.secondBank)
                type |= static_cast<std::uint32_t>(OjnNoteType::SecondBank);
            cell = value | (type << 24);
        }
        AppendNotePackage(stream, package.measure, package.channel, cells);
    }
}

OjnNoteLayout LayOutOjnNotes(const Chart& chart, const KeyMap& keyMap)
{
    OjnNoteLayout layout;
    std::vector<PlacedObject> placed = layOut(chart, keyMap, layout);
    layout.lastMeasure = chart.lastMeasure;
    const ChartTimes times(chart);
    ChartTimes::Errors errors = times.compare(layout, placed, MeasureSplit(), SplitAim);
    if (errors.beyondTolerance == 0)
        return layout;

    // The measures that need it get twice their parts, round by round, as
    // long as the measures after the chart's highest stay below the limit.
    MeasureSplit split;
    bool limitReached = false;
    for (int round = 0; round < MaxSplitRounds && errors.offObjects > 0; ++round) {
        bool changed = false;
        for (const std::int32_t measure : errors.measures) {
            const std::uint32_t parts = split.parts(measure);
            if (chart.measureLength(measure) / (2.0 * parts) < std::numeric_limits<float>::min())
                continue;
            if (std::int64_t{times.highestMeasure()} + 1 + split.extraMeasures() + parts >= OjnMeasureLimit) {
                limitReached = true;
                continue;
            }
            split.setParts(measure, 2 * parts);
            changed = true;
        }
        if (!changed)
            break;
        const Chart splitChart = split.apply(chart);
        layout = OjnNoteLayout();
        placed = layOut(splitChart, keyMap, layout);
        layout.lastMeasure = splitChart.lastMeasure;
        errors = times.compare(layout, placed, split, SplitAim);
    }
    layout.splitMeasures = split.splitMeasures();
    layout.splitParts = split.splitMeasures() + split.extraMeasures();
    layout.offObjects = errors.beyondTolerance;
    layout.measureLimitReached = limitReached && errors.beyondTolerance > 0;
    return layout;
}

} // namespace tarnwell

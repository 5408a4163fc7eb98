#include "translate/ReadBmsFaithful.h"

#include "bms/CalculationsUnit.h"
#include "core/LittleEndian.h"
#include "translate/ChartReading.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>
#include <optional>
#include <string_view>
#include <utility>

namespace tarnwell {

namespace {

// Measures 0 to 999, and the start of the one after the last, where an
// object at the very end of measure 999 moves to.
constexpr std::size_t MeasureSlots = 1001;
constexpr std::uint64_t MaxCells = MaxPlayableCellCount;
constexpr double BeatsPerWholeMeasure = 4.0;
// A stop's length counts in 1/192 of a 4/4 measure: 48 to the beat.
constexpr double StopUnitsPerBeat = 48.0;

// A place in a measure: num/den of its length, reduced (0/1 at its start).
struct Position {
    std::int32_t measure = 0;
    std::uint32_t num = 0;
    std::uint32_t den = 1;
};

bool operator<(const Position& a, const Position& b)
{
    if (a.measure != b.measure)
        return a.measure < b.measure;
    return std::uint64_t{a.num} * b.den < std::uint64_t{b.num} * a.den;
}
// Reduced fractions are equal exactly when their parts are.
bool operator==(const Position& a, const Position& b)
{
    return a.measure == b.measure && a.num == b.num && a.den == b.den;
}

Position reduced(std::int32_t measure, std::uint64_t num, std::uint64_t den)
{
    const std::uint64_t g = std::gcd(num, den); // gcd(0, den) is den: 0/1
    return {measure, static_cast<std::uint32_t>(num / g), static_cast<std::uint32_t>(den / g)};
}

// The greatest common divisor of a cell count (1 to 192) and a cell (0 to 191).
constexpr auto SmallDivisors = [] {
    std::array<std::array<std::uint8_t, MaxCells>, MaxCells + 1> table{};
    for (std::uint32_t n = 1; n <= MaxCells; ++n)
        for (std::uint32_t c = 0; c < MaxCells; ++c)
            table[n][c] = static_cast<std::uint8_t>(std::gcd(n, c));
    return table;
}();

// Where the events of one line (or one measure's tempo changes) go: the
// packages, each with its measure and cell count, and each event's package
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

    Position positionOf(std::size_t event) const
    {
        // A package has at most 192 cells: the common divisor comes from a table.
        const Place& place = places[event];
        const Package& package = packages[place.package];
        const std::uint32_t g = SmallDivisors[package.cells][place.cell];
        return {package.measure, place.cell / g, package.cells / g};
    }
};

// The 1/192 of its measure after `p` (which is on that grid).
Position nextGridPlace(const Position& p)
{
    const std::uint64_t next = std::uint64_t{p.num} * MaxCells / p.den + 1;
    return next >= MaxCells ? Position{p.measure + 1, 0, 1} : reduced(p.measure, next, MaxCells);
}

// A stop: where the chart puts it, and where it is written (a place that
// needs more than 192 cells moves back to the 1/192 before it, so that it
// never passes an object, a tempo change or a measure start after it).
struct StopPlace {
    Position exact;
    Position written;
};

Position writtenStopPlace(const Position& exact)
{
    if (exact.den <= MaxCells)
        return exact;
    return reduced(exact.measure, std::uint64_t{exact.num} * MaxCells / exact.den, MaxCells);
}

// Plans positions whose denominators may exceed a package's 192 cells: those
// move to the nearest 1/192 of their measure (the count of them is returned),
// but never to the other side of a stop (`stops`, by exact place): an object
// after a stop plays after it, one before or at it before it. Then the
// positions are shared out into as few packages of at most 192 cells as their
// denominators allow, largest denominators first.
std::int64_t planPositions(std::vector<Position>& positions, CellPlan& plan,
                           const std::vector<StopPlace>& stops = {})
{
    plan.packages.clear();
    plan.places.clear();
    std::int64_t moved = 0;
    for (Position& p : positions) {
        if (p.den <= MaxCells)
            continue;
        const std::uint64_t nearest = (std::uint64_t{p.num} * MaxCells * 2 + p.den) / (2 * std::uint64_t{p.den});
        Position to = nearest >= MaxCells ? Position{p.measure + 1, 0, 1} : reduced(p.measure, nearest, MaxCells);
        const auto stop = std::lower_bound(stops.begin(), stops.end(), p,
                                           [](const StopPlace& s, const Position& q) { return s.exact < q; });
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
    for (const Position& p : positions)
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
    for (const Position& p : positions) {
        const auto key = std::lower_bound(keys.begin(), keys.end(), Key(p.measure, p.den), largestDenominatorFirst);
        const std::uint32_t package = packageOfKey[static_cast<std::size_t>(key - keys.begin())];
        plan.places.push_back({package, p.num * (plan.packages[package].cells / p.den)});
    }
    return moved;
}

// A key or long-note object, kept until long notes are paired and clashes
// resolved; its cell is already in the stream.
struct KeyObject {
    Position position;
    std::uint32_t order = 0; // file order
    std::size_t cellOffset = 0; // of its 4 bytes in the stream
    std::int64_t line = 0;
    std::uint16_t code = 0;
    std::uint8_t channel = 0; // BMS channel
    std::uint8_t lane = 0;
    OjnNoteType type = OjnNoteType::Normal;
    bool dropped = false;
    bool clashed = false; // at the time of an earlier note on its lane
    std::uint32_t partner = 0; // the other end of its long note
};

// A tempo change (beats per minute) or a stop (in 1/192 of a 4/4 measure).
struct TimedValue {
    Position position;
    double value = 0.0;
    std::uint32_t order = 0;
    Position exact; // a stop's place before it moved to the 1/192 grid
};

// A package written for a line, for finding what lies after a stop.
struct LinePackage {
    std::int32_t measure = 0;
    std::uint32_t cells = 0;
    std::size_t cellOffset = 0;
};

std::optional<int> wholeNumber(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data())
        return std::nullopt;
    return value;
}

std::optional<double> decimalNumber(std::string_view text)
{
    const auto value = TryStrToFloat(text);
    return value ? std::optional<double>(*value) : std::nullopt;
}

class FaithfulReader {
public:
    FaithfulReader(NotePackageStream& stream, const KeyMap& keyMap, const std::vector<int>& randomValues,
                   LogSink& log)
        : stream_(stream), keyMap_(keyMap), randomValues_(randomValues), log_(log)
    {
    }

    void read(const BmsDocument& document, ChartSummary& summary);

private:
    void selectLines(const BmsDocument& document);
    void readChannelLine(const BmsLine& line);
    bool collectCodes(std::string_view data);
    void planLine(std::int32_t measure);
    std::size_t appendPackage(std::int32_t measure, std::uint16_t channel, std::uint32_t cells);
    void appendPlannedPackages(std::uint16_t channel);
    void writeCell(std::size_t offset, std::uint32_t cell);
    std::uint32_t readCell(std::size_t offset) const;
    void readSamples(const BmsLine& line, std::uint16_t channel);
    void readKeys(const BmsLine& line, int channel, std::uint8_t lane);
    void readTempo(const BmsLine& line, int channel);
    void readStops(const BmsLine& line);
    void placeStops();
    void readMeasureLength(const BmsLine& line);
    void resolveKeyObjects();
    double beatOf(const Position& p) const;
    void writeTiming();
    void finish(ChartSummary& summary);

    // A warning or error: logged and counted.
    void warn(const LogLine& line)
    {
        log_.write(line);
        ++warnings_;
    }

    NotePackageStream& stream_;
    const KeyMap& keyMap_;
    const std::vector<int>& randomValues_;
    LogSink& log_;

    BmsDefinitions definitions_;
    std::vector<const BmsLine*> channelLines_;
    float baseTempo_ = 0.0f;
    // The numbers of the #BPMxx (#EXBPMxx) and #STOPxx lines read; a stop
    // only when it is positive.
    std::array<std::optional<double>, 1296> tempoValues_{};
    std::array<std::optional<double>, 1296> stopUnits_{};
    std::array<bool, 1296> longNoteObject_{};
    bool anyLongNoteObject_ = false;

    // The line being read: its objects' indices, codes, and their plan.
    std::uint64_t eventSlots_ = 0;
    std::vector<std::uint64_t> indices_;
    std::vector<std::uint16_t> codes_;
    std::vector<Position> positions_;
    CellPlan plan_;
    std::vector<std::uint32_t> zeroCells_ = std::vector<std::uint32_t>(MaxCells, 0);

    std::vector<std::size_t> offsets_;
    std::size_t startTempoCell_ = 0;
    std::vector<LinePackage> linePackages_;
    std::vector<KeyObject> keyObjects_;
    std::vector<TimedValue> tempoChanges_;
    std::vector<TimedValue> stops_; // value: the stop's seconds
    std::vector<StopPlace> stopPlaces_; // by exact place
    std::array<std::optional<float>, MeasureSlots> measureLengths_{};
    std::array<std::uint16_t, MeasureSlots> backgroundLayers_{};
    std::array<double, MeasureSlots + 1> measureStartBeat_{};
    std::vector<LogLine> lateWarnings_;

    std::uint32_t order_ = 0;
    std::int32_t lastMeasure_ = 0;
    std::int32_t eventCount_ = 0;
    std::int32_t noteCount_ = 0;
    std::int32_t packageCount_ = 0;
    std::int64_t warnings_ = 0;
    std::int64_t ignoredLines_ = 0;
    std::int64_t movedObjects_ = 0;
    std::int64_t invisibleObjects_ = 0;
    std::int64_t stopsWritten_ = 0;
    double durationSeconds_ = 0.0;
};

// Which lines are read: #RANDOM and #SWITCH take a value, and of their
// #IF/#ELSEIF/#ELSE branches and #CASE/#DEF sections only the chosen ones
// count; header lines there fill the tables, channel lines are read.
void FaithfulReader::selectLines(const BmsDocument& document)
{
    enum class GateKind { Random, If, Switch };
    struct Gate {
        GateKind kind;
        int value;
        bool parentActive;
        bool active;
        bool taken;   // an #IF branch or a #CASE has matched
        bool skipped; // a #SKIP ended the #SWITCH's reading
    };
    std::vector<Gate> gates;
    const auto active = [&] { return gates.empty() || gates.back().active; };
    const auto nearest = [&](GateKind kind) -> Gate* {
        for (auto gate = gates.rbegin(); gate != gates.rend(); ++gate)
            if (gate->kind == kind)
                return &*gate;
        return nullptr;
    };
    const auto close = [&](GateKind kind) {
        if (!nearest(kind))
            return;
        while (!gates.empty()) {
            const bool last = gates.back().kind == kind;
            gates.pop_back();
            if (last)
                break;
        }
    };
    std::size_t randomIndex = 0;

    for (const BmsLine& line : document.lines()) {
        if (line.kind == BmsLineKind::Control) {
            const int number = wholeNumber(line.value).value_or(0);
            const bool on = active();
            switch (line.control) {
            case BmsControl::Random:
            case BmsControl::Switch: {
                const int value = randomIndex < randomValues_.size() ? randomValues_[randomIndex] : 1;
                ++randomIndex;
                const bool random = line.control == BmsControl::Random;
                if (on)
                    log_.write(LogLine::information(std::string(random ? "#RANDOM" : "#SWITCH") + " at line "
                                                        + std::to_string(line.number) + " took " + std::to_string(value)
                                                        + " of " + std::to_string(number) + ".",
                                                    line.number, LineNumberPlace::NotShown));
                gates.push_back({random ? GateKind::Random : GateKind::Switch, value, on, on, false, false});
                break;
            }
            case BmsControl::SetRandom:
                gates.push_back({GateKind::Random, number, on, on, false, false});
                break;
            case BmsControl::SetSwitch:
                gates.push_back({GateKind::Switch, number, on, on, false, false});
                break;
            case BmsControl::If: {
                const Gate* random = nearest(GateKind::Random);
                const bool match = random && random->value == number;
                gates.push_back({GateKind::If, random ? random->value : 0, on, on && match, match, false});
                break;
            }
            case BmsControl::ElseIf:
                if (Gate* gate = nearest(GateKind::If)) {
                    const bool match = !gate->taken && gate->value == number;
                    gate->active = gate->parentActive && match;
                    gate->taken = gate->taken || match;
                }
                break;
            case BmsControl::Else:
                if (Gate* gate = nearest(GateKind::If)) {
                    gate->active = gate->parentActive && !gate->taken;
                    gate->taken = true;
                }
                break;
            case BmsControl::EndIf:
                close(GateKind::If);
                break;
            case BmsControl::EndRandom:
                close(GateKind::Random);
                break;
            case BmsControl::Case:
            case BmsControl::Default:
                // Reading falls through later #CASE lines until a #SKIP.
                if (Gate* gate = nearest(GateKind::Switch); gate && !gate->skipped) {
                    if (line.control == BmsControl::Default || gate->value == number)
                        gate->taken = true;
                    gate->active = gate->parentActive && gate->taken;
                }
                break;
            case BmsControl::Skip:
                if (Gate* gate = nearest(GateKind::Switch); gate && gate->active) {
                    gate->skipped = true;
                    gate->active = false;
                }
                break;
            case BmsControl::EndSwitch:
                close(GateKind::Switch);
                break;
            }
            continue;
        }
        if (!active())
            continue;
        if (line.kind == BmsLineKind::Channel) {
            channelLines_.push_back(&line);
            continue;
        }
        definitions_.take(line);
        if (line.header == BmsHeaderKind::LongNoteType && wholeNumber(line.value).value_or(1) != 1)
            warn(LogLine::warning("Only #LNTYPE 1 is read; long notes are paired as in it", line.number));
    }
}

std::size_t FaithfulReader::appendPackage(std::int32_t measure, std::uint16_t channel, std::uint32_t cells)
{
    AppendNotePackage(stream_, measure, channel, std::span<const std::uint32_t>(zeroCells_.data(), cells));
    ++packageCount_;
    return stream_.size() - 4 * std::size_t{cells};
}

// Writes the planned packages of a line, all cells empty, and keeps where
// their cells lie.
void FaithfulReader::appendPlannedPackages(std::uint16_t channel)
{
    offsets_.clear();
    for (const auto& package : plan_.packages) {
        offsets_.push_back(appendPackage(package.measure, channel, package.cells));
        linePackages_.push_back({package.measure, package.cells, offsets_.back()});
    }
}

void FaithfulReader::writeCell(std::size_t offset, std::uint32_t cell)
{
    const le_uint32 bytes(cell);
    std::memcpy(stream_.data() + offset, bytes.bytes.data(), 4);
}

std::uint32_t FaithfulReader::readCell(std::size_t offset) const
{
    le_uint32 bytes;
    std::memcpy(bytes.bytes.data(), stream_.data() + offset, 4);
    return bytes.get();
}

// The objects of a line's data (two characters each; an odd last character
// is no object): false when it has none.
bool FaithfulReader::collectCodes(std::string_view data)
{
    eventSlots_ = data.size() / 2;
    // Sized once per line and filled through pointers: this loop reads
    // nearly every byte of a chart.
    indices_.resize(eventSlots_);
    codes_.resize(eventSlots_);
    std::uint64_t* index = indices_.data();
    std::uint16_t* code = codes_.data();
    const char* text = data.data();
    for (std::uint64_t i = 0; i < eventSlots_; ++i, text += 2) {
        const int high = detail::CodeDigits[static_cast<unsigned char>(text[0])];
        const int low = detail::CodeDigits[static_cast<unsigned char>(text[1])];
        // "00" and pairs that are no code place nothing; written either way,
        // kept by moving on (no branch to mispredict on random data).
        const bool kept = (high | low) > 0;
        *index = i;
        *code = static_cast<std::uint16_t>(high * CodeRadix + low);
        index += kept;
        code += kept;
    }
    indices_.resize(static_cast<std::size_t>(index - indices_.data()));
    codes_.resize(indices_.size());
    return !indices_.empty();
}

// Plans the collected objects of a line of `measure`: the smallest cell count
// that keeps every object where it is, or packages split by denominators.
void FaithfulReader::planLine(std::int32_t measure)
{
    std::uint64_t common = eventSlots_;
    if (std::has_single_bit(eventSlots_)) {
        // Nearly every line has 2^k places: the common divisor is the lowest
        // bit set in any object's index or the count.
        std::uint64_t bits = eventSlots_;
        for (const std::uint64_t i : indices_)
            bits |= i;
        common = bits & (~bits + 1);
    } else {
        for (const std::uint64_t i : indices_) {
            if (common == 1)
                break;
            if (i % common != 0)
                common = std::gcd(common, i);
        }
    }
    if (eventSlots_ / common <= MaxCells) {
        plan_.packages.assign(1, {measure, static_cast<std::uint32_t>(eventSlots_ / common)});
        plan_.places.clear();
        for (const std::uint64_t i : indices_)
            plan_.places.push_back({0, static_cast<std::uint32_t>(i / common)});
        return;
    }
    positions_.clear();
    for (const std::uint64_t i : indices_)
        positions_.push_back(reduced(measure, i, eventSlots_));
    movedObjects_ += planPositions(positions_, plan_, stopPlaces_);
}

void FaithfulReader::readChannelLine(const BmsLine& line)
{
    if (line.measure < 0) {
        warn(LogLine::error("Malformed channel line", line.number));
        return;
    }
    lastMeasure_ = std::max(lastMeasure_, line.measure);
    const int channel = line.channelNumber();
    switch (channel) {
    case 1:
        readSamples(line, static_cast<std::uint16_t>(ojn_channel::FirstBackground + backgroundLayers_[static_cast<std::size_t>(line.measure)]));
        return;
    case 2:
        readMeasureLength(line);
        return;
    case 3:
    case 8:
        readTempo(line, channel);
        return;
    case 9:
        readStops(line);
        return;
    default:
        break;
    }
    if (const std::optional<LogLine> unplayed = UnplayedChannelLine(channel, line.number)) {
        warn(*unplayed);
        return;
    }
    if (KeyMapEntryOfChannel(channel)) {
        const std::int32_t lane = keyMap_.lookup(channel);
        if (!ojn_channel::IsLane(static_cast<std::uint16_t>(std::max(lane, 0)))) {
            ++ignoredLines_;
            return;
        }
        readKeys(line, channel, static_cast<std::uint8_t>(lane));
        return;
    }
    if ((channel >= 31 && channel <= 39) || channel == 41 || channel == 42) {
        // Invisible objects: no BMS player plays them.
        if (collectCodes(line.value))
            invisibleObjects_ += static_cast<std::int64_t>(codes_.size());
        return;
    }
    warn(LogLine::error("Unknown channel", line.number));
}

// A background line: its own package on its own background channel, so that
// every layer plays.
void FaithfulReader::readSamples(const BmsLine& line, std::uint16_t channel)
{
    if (!collectCodes(line.value))
        return;
    if (anyLongNoteObject_) {
        // An #LNOBJ code plays nothing, on the background channel too.
        std::size_t kept = 0;
        for (std::size_t e = 0; e < codes_.size(); ++e) {
            if (longNoteObject_[codes_[e]])
                continue;
            indices_[kept] = indices_[e];
            codes_[kept] = codes_[e];
            ++kept;
        }
        indices_.resize(kept);
        codes_.resize(kept);
        if (indices_.empty())
            return;
    }
    ++backgroundLayers_[static_cast<std::size_t>(line.measure)];
    planLine(line.measure);
    appendPlannedPackages(channel);
    for (std::size_t e = 0; e < codes_.size(); ++e) {
        const auto& place = plan_.places[e];
        writeCell(offsets_[place.package] + 4 * std::size_t{place.cell}, SampleCell(codes_[e], OjnNoteType::Normal));
    }
    eventCount_ += static_cast<std::int32_t>(codes_.size());
}

void FaithfulReader::readKeys(const BmsLine& line, int channel, std::uint8_t lane)
{
    if (!collectCodes(line.value))
        return;
    planLine(line.measure);
    appendPlannedPackages(lane);
    for (std::size_t e = 0; e < codes_.size(); ++e) {
        const auto& place = plan_.places[e];
        KeyObject object;
        object.position = plan_.positionOf(e);
        object.cellOffset = offsets_[place.package] + 4 * std::size_t{place.cell};
        object.line = line.number;
        object.order = order_++;
        object.code = codes_[e];
        object.channel = static_cast<std::uint8_t>(channel);
        object.lane = lane;
        keyObjects_.push_back(object);
    }
}

void FaithfulReader::readTempo(const BmsLine& line, int channel)
{
    const std::string_view data = line.value;
    eventSlots_ = data.size() / 2;
    indices_.clear();
    std::vector<double> values;
    bool skipped = false;
    for (std::uint64_t i = 0; i < eventSlots_; ++i) {
        const std::string_view text = data.substr(2 * i, 2);
        std::optional<double> value;
        if (channel == 3) {
            const auto hex = TryHexToInt(text);
            if (!hex) {
                warn(LogLine::warning("A tempo change that is not hexadecimal was skipped", line.number));
                continue;
            }
            if (*hex == 0)
                continue;
            value = *hex;
        } else {
            const std::uint16_t code = Base36ToInt(text);
            if (code == 0)
                continue;
            value = tempoValues_[code];
            if (!value) {
                warn(LogLine::warning("A tempo change with no #BPM" + std::string(text) + " value was skipped", line.number));
                continue;
            }
        }
        const float written = static_cast<float>(*value);
        if (!(written > 0.0f) || !std::isfinite(written)) {
            skipped = true;
            continue;
        }
        indices_.push_back(i);
        values.push_back(*value);
    }
    if (skipped)
        warn(LogLine::warning("A tempo change to 0 or below was skipped", line.number));
    if (indices_.empty())
        return;
    planLine(line.measure);
    for (std::size_t e = 0; e < values.size(); ++e)
        tempoChanges_.push_back({plan_.positionOf(e), values[e], order_++, plan_.positionOf(e)});
}

// Where every stop stands, before the objects are placed: an object that
// moves to the 1/192 grid keeps its side of each stop.
void FaithfulReader::placeStops()
{
    for (const BmsLine* line : channelLines_) {
        if (line->channelNumber() != 9 || line->measure < 0 || !collectCodes(line->value))
            continue;
        for (std::size_t e = 0; e < codes_.size(); ++e) {
            if (!stopUnits_[codes_[e]])
                continue;
            const Position exact = reduced(line->measure, indices_[e], eventSlots_);
            stopPlaces_.push_back({exact, writtenStopPlace(exact)});
        }
    }
    std::sort(stopPlaces_.begin(), stopPlaces_.end(),
              [](const StopPlace& a, const StopPlace& b) { return a.exact < b.exact; });
}

void FaithfulReader::readStops(const BmsLine& line)
{
    if (!collectCodes(line.value))
        return;
    for (std::size_t e = 0; e < codes_.size(); ++e) {
        const std::optional<double> units = stopUnits_[codes_[e]];
        if (!units) {
            warn(LogLine::warning("A stop with no positive #STOP" + std::string(line.value.substr(2 * indices_[e], 2))
                                      + " value was skipped",
                                  line.number));
            continue;
        }
        const Position exact = reduced(line.measure, indices_[e], eventSlots_);
        const Position written = writtenStopPlace(exact);
        if (!(written == exact))
            ++movedObjects_;
        stops_.push_back({written, *units, order_++, exact});
    }
}

void FaithfulReader::readMeasureLength(const BmsLine& line)
{
    // The file holds the length as a 32-bit float: it must be positive as one.
    const std::optional<double> length = decimalNumber(line.value);
    const float written = length ? static_cast<float>(*length) : 0.0f;
    if (!(written > 0.0f) || !std::isfinite(written)) {
        warn(LogLine::warning("A measure length that is not a positive number was ignored", line.number));
        return;
    }
    measureLengths_[static_cast<std::size_t>(line.measure)] = written;
}

// Long notes pair up per BMS channel in time order, whatever other channels
// hold: channels 51-69 start and end in turn, and on the key channels an
// #LNOBJ object ends the long note that the object before it begins. Then,
// of two notes at one time on one lane, the first in file order stays; the
// other end of a long note that loses one is a normal note (an #LNOBJ end
// plays nothing on its own).
void FaithfulReader::resolveKeyObjects()
{
    // Clashes: objects of one lane and place sort next to each other, the
    // first in file order first. A place's fraction is reduced (denominator
    // at most 192, measure at most 1000), so equal places have equal keys.
    std::vector<std::uint64_t> keys;
    keys.reserve(keyObjects_.size());
    for (std::uint32_t i = 0; i < keyObjects_.size(); ++i) {
        const KeyObject& object = keyObjects_[i];
        const std::uint64_t place = (std::uint64_t{object.lane} << 26) | (std::uint64_t(object.position.measure) << 16)
            | (std::uint64_t{object.position.den} << 8) | object.position.num;
        keys.push_back((place << 32) | i); // i is the file order
    }
    std::sort(keys.begin(), keys.end());
    for (std::size_t k = 1; k < keys.size(); ++k) {
        if ((keys[k] >> 32) != (keys[k - 1] >> 32))
            continue;
        KeyObject& second = keyObjects_[static_cast<std::uint32_t>(keys[k])];
        second.clashed = true;
        lateWarnings_.push_back(LogLine::warning("A note at the time of another note on its lane was dropped", second.line));
    }

    // Long notes: only the channels that have them, in time order.
    std::vector<std::uint32_t> order;
    for (std::uint32_t i = 0; i < keyObjects_.size(); ++i)
        if (keyObjects_[i].channel >= 51 || anyLongNoteObject_)
            order.push_back(i);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const KeyObject& x = keyObjects_[a];
        const KeyObject& y = keyObjects_[b];
        if (x.channel != y.channel)
            return x.channel < y.channel;
        if (!(x.position == y.position))
            return x.position < y.position;
        return x.order < y.order;
    });
    KeyObject* open = nullptr;
    std::uint32_t openIndex = 0;
    int channel = -1;
    const auto pair = [&](KeyObject& start, KeyObject& end, std::uint32_t endIndex) {
        start.type = OjnNoteType::LongStart;
        end.type = OjnNoteType::LongEnd;
        end.code = start.code; // readers sound a long note from one end
        start.partner = endIndex;
        end.partner = openIndex;
    };
    const auto closeChannel = [&] {
        if (open && channel >= 51)
            lateWarnings_.push_back(LogLine::warning("A long note that nothing ends was written as a normal note", open->line));
        open = nullptr;
    };
    for (const std::uint32_t index : order) {
        KeyObject& object = keyObjects_[index];
        if (object.dropped)
            continue;
        if (object.channel != channel) {
            closeChannel();
            channel = object.channel;
        }
        if (channel >= 51) {
            if (!open) {
                open = &object;
                openIndex = index;
            } else {
                pair(*open, object, index);
                open = nullptr;
            }
        } else if (anyLongNoteObject_ && longNoteObject_[object.code]) {
            if (open) {
                pair(*open, object, index);
                open = nullptr;
            } else {
                object.dropped = true;
                lateWarnings_.push_back(LogLine::warning("An #LNOBJ end with no note before it was dropped", object.line));
            }
        } else {
            open = &object;
            openIndex = index;
        }
    }
    closeChannel();

    for (KeyObject& object : keyObjects_) {
        if (!object.clashed)
            continue;
        object.dropped = true;
        if (object.type == OjnNoteType::Normal)
            continue;
        KeyObject& other = keyObjects_[object.partner];
        if (other.clashed)
            continue;
        if (other.type == OjnNoteType::LongEnd && other.channel < 51) {
            other.dropped = true;
            continue;
        }
        other.type = OjnNoteType::Normal;
        lateWarnings_.push_back(LogLine::warning("A long note that nothing ends was written as a normal note", other.line));
    }

    for (const KeyObject& object : keyObjects_) {
        if (object.dropped) {
            writeCell(object.cellOffset, 0);
            continue;
        }
        writeCell(object.cellOffset, SampleCell(object.code, object.type));
        ++eventCount_;
        ++noteCount_;
    }
}

double FaithfulReader::beatOf(const Position& p) const
{
    const auto m = static_cast<std::size_t>(p.measure);
    const double length = m < MeasureSlots && measureLengths_[m] ? static_cast<double>(*measureLengths_[m]) : 1.0;
    return measureStartBeat_[m] + BeatsPerWholeMeasure * length * p.num / p.den;
}

// Tempo changes, stops as tempo changes, the start tempo and the measure
// lengths; the chart's playing time.
void FaithfulReader::writeTiming()
{
    for (std::size_t m = 0; m < MeasureSlots; ++m)
        measureStartBeat_[m + 1] = measureStartBeat_[m]
            + BeatsPerWholeMeasure * (measureLengths_[m] ? static_cast<double>(*measureLengths_[m]) : 1.0);

    // The tempo lines' changes; of two at one place the later line's counts.
    std::map<Position, double> lineTempo;
    lineTempo[Position{}] = baseTempo_;
    std::sort(tempoChanges_.begin(), tempoChanges_.end(),
              [](const TimedValue& a, const TimedValue& b) { return a.order < b.order; });
    for (const TimedValue& change : tempoChanges_)
        lineTempo[change.position] = change.value;
    const auto tempoAt = [&](const Position& p) { return std::prev(lineTempo.upper_bound(p))->second; };

    // Stops of one place add up, each timed at the tempo in force where the
    // chart puts it (a tempo change at its place counts first).
    std::map<Position, double> stops; // seconds
    for (const TimedValue& stop : stops_)
        stops[stop.position] += stop.value / StopUnitsPerBeat * 60.0 / tempoAt(stop.exact);
    stopsWritten_ = static_cast<std::int64_t>(stops_.size());

    std::map<Position, double> tempo = lineTempo;
    std::vector<std::pair<Position, double>> slices; // a stop's place and its slice's tempo
    for (const auto& [at, stopSeconds] : stops) {
        // The slice runs to the next 1/192 of the measure, or to the next
        // object of any channel when that comes first.
        Position end = nextGridPlace(at);
        const auto consider = [&](const Position& p) {
            if (at < p && p < end)
                end = p;
        };
        for (const LinePackage& package : linePackages_) {
            if (package.measure != at.measure)
                continue;
            for (std::uint32_t c = 0; c < package.cells; ++c)
                if (readCell(package.cellOffset + 4 * std::size_t{c}) != 0)
                    consider(reduced(package.measure, c, package.cells));
        }
        for (const auto& change : lineTempo)
            consider(change.first);
        for (const auto& stop : stops)
            consider(stop.first);

        const double inForce = tempoAt(at);
        const double sliceBeats = beatOf(end) - beatOf(at);
        slices.emplace_back(at, sliceBeats * 60.0 / (sliceBeats * 60.0 / inForce + stopSeconds));
        if (!stops.count(end))
            tempo[end] = tempoAt(end);
    }
    for (const auto& [at, sliceTempo] : slices)
        tempo[at] = sliceTempo;

    // The start tempo sits in the package reserved at the section's start.
    writeCell(startTempoCell_, FloatCell(static_cast<float>(tempo.begin()->second)));
    tempo.erase(tempo.begin());
    for (auto from = tempo.begin(); from != tempo.end();) {
        auto to = from;
        positions_.clear();
        std::vector<double> values;
        while (to != tempo.end() && to->first.measure == from->first.measure) {
            positions_.push_back(to->first);
            values.push_back(to->second);
            ++to;
        }
        planPositions(positions_, plan_);
        offsets_.clear();
        for (const auto& package : plan_.packages)
            offsets_.push_back(appendPackage(package.measure, ojn_channel::Tempo, package.cells));
        for (std::size_t e = 0; e < values.size(); ++e) {
            const auto& place = plan_.places[e];
            writeCell(offsets_[place.package] + 4 * std::size_t{place.cell}, FloatCell(static_cast<float>(values[e])));
        }
        from = to;
    }
    for (std::size_t m = 0; m < MeasureSlots; ++m) {
        if (!measureLengths_[m])
            continue;
        const std::size_t offset = appendPackage(static_cast<std::int32_t>(m), ojn_channel::MeasureLength, 1);
        writeCell(offset, FloatCell(*measureLengths_[m]));
    }

    // The playing time up to the start of the highest measure, as BMS
    // players time it.
    const double endBeat = measureStartBeat_[static_cast<std::size_t>(lastMeasure_)];
    double seconds = 0.0;
    for (auto change = lineTempo.begin(); change != lineTempo.end(); ++change) {
        const double from = beatOf(change->first);
        if (from >= endBeat)
            break;
        const auto following = std::next(change);
        const double to = following == lineTempo.end() ? endBeat : std::min(endBeat, beatOf(following->first));
        seconds += (to - from) * 60.0 / change->second;
    }
    for (const auto& [at, stopSeconds] : stops)
        if (beatOf(at) < endBeat)
            seconds += stopSeconds;
    durationSeconds_ = seconds;
}

void FaithfulReader::finish(ChartSummary& summary)
{
    std::stable_sort(lateWarnings_.begin(), lateWarnings_.end(),
                     [](const LogLine& a, const LogLine& b) { return a.lineNumber < b.lineNumber; });
    for (const LogLine& warning : lateWarnings_)
        warn(warning);
    if (movedObjects_ > 0)
        log_.write(LogLine::information(std::to_string(movedObjects_)
                                        + " objects were moved to the nearest 1/192 of their measure."));
    if (invisibleObjects_ > 0)
        log_.write(LogLine::information(std::to_string(invisibleObjects_) + " invisible objects were left out."));
    if (stopsWritten_ > 0)
        log_.write(LogLine::information(std::to_string(stopsWritten_) + " stops were written as tempo changes."));

    summary.bpm = baseTempo_;
    summary.eventCount = eventCount_;
    summary.noteCount = noteCount_;
    summary.lastMeasure = lastMeasure_;
    summary.packageCount = packageCount_;
    // The playing time is never below 0: tempos and stops are positive.
    summary.durationSeconds = DurationField(durationSeconds_);
    log_.write(ReadingClosingLine(warnings_, ignoredLines_));
}

void FaithfulReader::read(const BmsDocument& document, ChartSummary& summary)
{
    selectLines(document);
    const std::optional<std::string_view> base = definitions_.baseTempo;
    if (base && !base->empty())
        baseTempo_ = StrToFloat(UpperAscii(*base));
    if (!(baseTempo_ > 0.0f) || !std::isfinite(baseTempo_))
        ThrowNoBaseTempo();
    for (const std::uint16_t code : definitions_.longNoteObjects) {
        longNoteObject_[code] = true;
        anyLongNoteObject_ = true;
    }
    for (std::size_t code = 0; code < tempoValues_.size(); ++code) {
        if (const auto& definition = definitions_.tempo[code])
            tempoValues_[code] = decimalNumber(*definition);
        if (const auto& definition = definitions_.stop[code]) {
            const std::optional<double> units = decimalNumber(*definition);
            if (units && *units > 0.0 && std::isfinite(*units))
                stopUnits_[code] = units;
        }
    }

    // A line's packages take about twice its text: reserve for all at once.
    stream_.reserve(stream_.size() + 2 * document.size() + 4096);
    startTempoCell_ = appendPackage(0, ojn_channel::Tempo, 1);
    // Key objects are kept until the end: room for as many as the key lines
    // have places, so that they are never moved while they come in.
    std::size_t keySlots = 0;
    for (const BmsLine* line : channelLines_) {
        if (KeyMapEntryOfChannel(line->channelNumber()))
            keySlots += line->value.size() / 2;
    }
    keyObjects_.reserve(keySlots);
    placeStops();
    for (const BmsLine* line : channelLines_)
        readChannelLine(*line);
    resolveKeyObjects();
    writeTiming();
    finish(summary);
}

} // namespace

void ReadBmsFaithful(NotePackageStream& stream, const BmsDocument& document, ChartSummary& summary,
                     const KeyMap& keyMap, const std::vector<int>& randomValues, LogSink& log)
{
    const std::size_t start = stream.size();
    try {
        FaithfulReader reader(stream, keyMap, randomValues, log);
        reader.read(document, summary);
    } catch (...) {
        // A chart that stops writes nothing.
        stream.resize(start);
        throw;
    }
}

void ReadBmsFaithful(NotePackageStream& stream, const std::string& fileName, ChartSummary& summary,
                     const KeyMap& keyMap, const std::vector<int>& randomValues, LogSink& log)
{
    ReadBmsFaithful(stream, BmsDocument::Read(fileName), summary, keyMap, randomValues, log);
}

} // namespace tarnwell

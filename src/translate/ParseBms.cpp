#include "translate/ParseBms.h"

#include "bms/BmsKeys.h"
#include "bms/CalculationsUnit.h"
#include "bms/ChartLines.h"
#include "core/Error.h"
#include "core/FileHandle.h"
#include "core/LittleEndian.h"
#include "core/TextEncoding.h"
#include "formats/OjnHeader.h"
#include "translate/ChartReading.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarnwell {

namespace {

// A package holds at most this many cells: its count is 16-bit.
constexpr std::int64_t MaxCells = 65535;
// Ticks of one measure on the game's time line (48 per beat).
constexpr int TicksPerMeasure = 192;
constexpr int TicksPerBeat = 48;
constexpr std::uint16_t TempoChannel = ojn_channel::Tempo;
constexpr std::uint16_t LastLaneChannel = ojn_channel::LastLane;
constexpr std::uint16_t BackgroundChannel = ojn_channel::FirstBackground;

// One package under construction: one measure's events on one game channel.
// A cell is the 4-byte event as a little-endian 32-bit value: a float's bits
// on the tempo channel, otherwise the sample code in the low 16 bits and the
// note type in the top byte.
struct TMeasureInfo {
    std::int32_t measure = 0;
    std::uint16_t channel = 0;
    std::vector<std::uint32_t> cells; // at most 65535: lines with more events are rejected
};


// Text from 0-based position pos, at most len characters; empty past the end.
std::string_view part(std::string_view line, std::size_t pos, std::size_t len = std::string_view::npos)
{
    return pos >= line.size() ? std::string_view() : line.substr(pos, len);
}

// Whether the line begins with `prefix` (upper case), the line's letters a
// to z read as upper case.
bool startsWith(std::string_view line, std::string_view prefix)
{
    if (line.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = line[i];
        if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != prefix[i])
            return false;
    }
    return true;
}

// The reading's texts (values, fields, and so the texts of its conversion
// errors) are upper case: the chart's letters a to z are read as upper case.
std::int32_t upperInt(std::string_view text)
{
    return WithUpperAscii(text, [](std::string_view upper) { return StrToInt(upper); });
}

float cellTempo(std::uint32_t cell) { return std::bit_cast<float>(cell); }
std::uint32_t sampleCode(std::uint32_t cell) { return CellSampleCode(cell); }

bool holdsObject(std::uint32_t cell, std::uint16_t channel)
{
    return channel == TempoChannel ? cellTempo(cell) != 0.0f : sampleCode(cell) != 0;
}

class ChartReader {
public:
    ChartReader(const KeyMap& keyMap, LogSink& log, std::string name = {})
        : keyMap_(keyMap), log_(log), name_(std::move(name))
    {
    }

    // One line as the splitter gives it: the chart's bytes without CRs and
    // without trailing blanks.
    void readLine(std::string_view line);
    // After the last line: writes the packages and fills the summary.
    void finish(NotePackageStream& stream, ChartSummary& summary);

private:
    void readChannelLine(std::string_view line);
    int translate(int channel);
    void placeEvents(std::int32_t measure, std::uint16_t target, int channel, std::int64_t eventCount,
                     std::string_view data);
    std::uint32_t tempoCell(int channel, std::string_view text) const;
    void uncount(std::uint32_t cell, std::uint16_t target);
    void writePackages(NotePackageStream& stream) const;
    std::int32_t durationSeconds() const;
    void logLine(const LogLine& line) { log_.write(line); }

    const KeyMap& keyMap_;
    LogSink& log_;
    std::string name_; // the chart file's, for the message of bytes that are no chart
    chart_lines::ChartLook look_;

    // 64-bit so that no file, however long, overflows a count.
    std::int64_t lineNumber_ = 0;
    float baseTempo_ = 0.0f;
    // Extended tempo definitions by id (0 to 1295); the first one of an id
    // is the one that counts.
    std::vector<std::optional<std::string>> tempoTable_ = std::vector<std::optional<std::string>>(1296);
    std::int32_t lastMeasure_ = 0;

    std::vector<TMeasureInfo> packages_;
    std::unordered_map<std::uint64_t, std::size_t> packageIndex_;
    std::array<bool, 70> longNoteOpen_{};
    std::int32_t eventCount_ = 0;
    std::int32_t noteCount_ = 0;
    std::int64_t warnings_ = 0;
    std::int64_t ignoredLines_ = 0;
};

void ChartReader::readLine(std::string_view line)
{
    ++lineNumber_;
    look_.take(line);
    if (startsWith(line, "#BPM ")) {
        baseTempo_ = StrToFloat(UpperAscii(part(line, 5)));
    } else if (startsWith(line, "#BPM")) {
        // "#BPMxx value": the blank at position 7 is skipped whatever it holds.
        const std::uint16_t id = Base36ToInt(part(line, 4, 2));
        auto& definition = tempoTable_[id];
        if (!definition)
            definition.emplace(UpperAscii(part(line, 7)));
    } else if (line.size() >= 2 && line[0] == '#' && line[1] >= '0' && line[1] <= '9') {
        readChannelLine(line);
    }
}

void ChartReader::readChannelLine(std::string_view line)
{
    // "#mmmcc:" then two characters per event; an odd last character counts
    // as a pair when that rounds the count up (half to even).
    std::int64_t events = 0;
    if (line.size() >= 7) {
        const auto dataLength = static_cast<std::int64_t>(line.size() - 7);
        const std::int64_t half = dataLength / 2;
        events = half + ((dataLength % 2 != 0 && half % 2 != 0) ? 1 : 0);
    }
    // Shorter lines (the five-character form included) have no events.

    const std::int32_t measure = upperInt(part(line, 1, 3));
    const std::int32_t channel = upperInt(part(line, 4, 2));
    if (measure > lastMeasure_)
        lastMeasure_ = measure;

    const int target = translate(channel);
    if (target == -1) {
        ++ignoredLines_;
        return;
    }
    if (target == -2) {
        ++warnings_;
        return;
    }
    if (events > MaxCells) {
        logLine(LogLine::error("Too many objects", lineNumber_));
        ++warnings_;
        return;
    }
    placeEvents(measure, static_cast<std::uint16_t>(target), channel, events, part(line, 7));
}

// The game channel of a chart channel: -1 when the key map drops it, -2
// when it is rejected (after its log line).
int ChartReader::translate(int channel)
{
    switch (channel) {
    case 1:
        return BackgroundChannel;
    case 2:
        logLine(LogLine::warning("Measure changes aren't and won't be implemented.", lineNumber_, LineNumberPlace::LineColon));
        return -2;
    case 3:
    case 8:
        return TempoChannel;
    case 9:
        logLine(LogLine::error("BPM complete stops are unsupported by O2Jam.", lineNumber_, LineNumberPlace::NotShown));
        return -2;
    default:
        break;
    }
    if (const std::optional<LogLine> unplayed = UnplayedChannelLine(channel, lineNumber_)) {
        logLine(*unplayed);
        return -2;
    }
    if (const std::optional<ChartLane> key = BmsKeyLane(channel)) {
        const std::int32_t lane = keyMap_.lookup(*key);
        return lane >= 2 && lane <= LastLaneChannel ? lane : -1;
    }
    if (channel >= 31 && channel <= 39)
        return channel - 21;
    if (channel == 41 || channel == 42)
        return channel - 31;
    logLine(LogLine::error("Unknown channel", lineNumber_));
    return -2;
}

std::uint32_t ChartReader::tempoCell(int channel, std::string_view text) const
{
    float value = 0.0f;
    if (channel == 8) {
        const std::uint16_t code = Base36ToInt(text);
        if (code != 0) {
            const auto& definition = tempoTable_[code];
            value = StrToFloat(definition ? std::string_view(*definition) : std::string_view());
        }
    } else {
        value = static_cast<float>(WithUpperAscii(text, [](std::string_view upper) { return HexToInt(upper); }));
    }
    return FloatCell(value);
}

void ChartReader::uncount(std::uint32_t cell, std::uint16_t target)
{
    if (target == TempoChannel || sampleCode(cell) == 0)
        return;
    --eventCount_;
    if (target <= LastLaneChannel)
        --noteCount_;
}

void ChartReader::placeEvents(std::int32_t measure, std::uint16_t target, int channel, std::int64_t eventCount,
                              std::string_view data)
{
    const std::uint64_t key = (std::uint64_t{static_cast<std::uint32_t>(measure)} << 16) | target;
    const auto [slot, created] = packageIndex_.try_emplace(key, packages_.size());
    if (created) {
        TMeasureInfo package;
        package.measure = measure;
        package.channel = target;
        package.cells.assign(static_cast<std::size_t>(eventCount), 0);
        packages_.push_back(std::move(package));
    }
    TMeasureInfo& package = packages_[slot->second];
    if (eventCount == 0)
        return;

    bool droppedPastEnd = false;
    std::int64_t step = 1;
    const auto cellCount = static_cast<std::int64_t>(package.cells.size());
    if (!created && eventCount > cellCount) {
        // Widening: the old cells spread out by the rounded ratio; one that
        // lands past the new last cell is lost.
        std::vector<std::uint32_t> widened(static_cast<std::size_t>(eventCount), 0);
        if (cellCount > 0) {
            const auto factor = static_cast<std::int64_t>(RoundHalfEven(static_cast<double>(eventCount) / static_cast<double>(cellCount)));
            for (std::int64_t k = 0; k < cellCount; ++k) {
                const std::uint32_t cell = package.cells[static_cast<std::size_t>(k)];
                const std::int64_t position = k * factor;
                if (position < eventCount) {
                    widened[static_cast<std::size_t>(position)] = cell;
                } else if (holdsObject(cell, target)) {
                    droppedPastEnd = true;
                    uncount(cell, target);
                }
            }
        }
        package.cells = std::move(widened);
    } else if (eventCount < cellCount) {
        step = static_cast<std::int64_t>(RoundHalfEven(static_cast<double>(cellCount) / static_cast<double>(eventCount)));
    }

    const auto cells = static_cast<std::int64_t>(package.cells.size());
    const bool tempo = target == TempoChannel;
    const bool longNotes = channel >= 50;
    for (std::int64_t i = 0; i < eventCount; ++i) {
        // The last event of a line may be a single character.
        const auto at = static_cast<std::size_t>(2 * i);
        const std::string_view text(data.data() + at, std::min<std::size_t>(2, data.size() - at));
        const std::int64_t position = i * step;
        if (tempo) {
            const std::uint32_t cell = tempoCell(channel, text);
            if (position < cells)
                package.cells[static_cast<std::size_t>(position)] = cell;
            else if (holdsObject(cell, target))
                droppedPastEnd = true;
            continue;
        }
        const std::uint16_t code = Base36ToInt(text);
        if (code == 0)
            continue;
        if (position >= cells) {
            droppedPastEnd = true;
            continue;
        }
        std::uint32_t& cell = package.cells[static_cast<std::size_t>(position)];
        if (sampleCode(cell) != 0)
            continue; // the earlier object keeps the cell
        OjnNoteType type = OjnNoteType::Normal;
        if (longNotes) {
            bool& open = longNoteOpen_[static_cast<std::size_t>(channel)];
            type = open ? OjnNoteType::LongEnd : OjnNoteType::LongStart;
            open = !open;
        }
        cell = SampleCell(code, type);
        ++eventCount_;
        if (target <= LastLaneChannel)
            ++noteCount_;
    }
    if (droppedPastEnd)
        logLine(LogLine::warning("Objects past the end of the measure were dropped", lineNumber_));
}

void ChartReader::writePackages(NotePackageStream& stream) const
{
    std::size_t total = 0;
    for (const auto& package : packages_)
        total += NotePackageSize(package.cells.size());
    stream.reserve(stream.size() + total);
    for (const auto& package : packages_)
        AppendNotePackage(stream, package.measure, package.channel, package.cells);
}

std::int32_t ChartReader::durationSeconds() const
{
    // The playing time up to the start of the highest measure, summed in a
    // 32-bit float from tempo change to tempo change in package order.
    std::int64_t position = 0;
    float seconds = 0.0f;
    float tempo = baseTempo_;
    const auto advance = [&](std::int64_t tick) {
        const double span = static_cast<double>((tick - position) * 60);
        seconds = static_cast<float>(static_cast<double>(seconds) + span / (static_cast<double>(tempo) * TicksPerBeat));
        position = tick;
    };
    for (const auto& package : packages_) {
        if (package.channel != TempoChannel || package.cells.empty())
            continue;
        const auto cellTicks = static_cast<std::int64_t>(
            RoundHalfEven(static_cast<double>(TicksPerMeasure) / static_cast<double>(package.cells.size())));
        for (std::size_t j = 0; j < package.cells.size(); ++j) {
            const float value = cellTempo(package.cells[j]);
            if (value == 0.0f)
                continue;
            advance(std::int64_t{package.measure} * TicksPerMeasure + static_cast<std::int64_t>(j) * cellTicks);
            tempo = value;
        }
    }
    advance(std::int64_t{lastMeasure_} * TicksPerMeasure);

    return DurationField(static_cast<double>(seconds));
}

void ChartReader::finish(NotePackageStream& stream, ChartSummary& summary)
{
    writePackages(stream);
    summary.bpm = baseTempo_;
    summary.eventCount = eventCount_;
    summary.noteCount = noteCount_;
    summary.lastMeasure = lastMeasure_;
    summary.packageCount = static_cast<std::int32_t>(packages_.size());

    if (baseTempo_ == 0.0f) {
        if (const std::optional<std::string> reason = look_.notChartReason())
            ThrowNotAChart(name_, *reason);
        ThrowNoBaseTempo();
    }
    summary.durationSeconds = durationSeconds();

    logLine(ReadingClosingLine(warnings_, ignoredLines_));
}

} // namespace

namespace {

void parseBytes(NotePackageStream& stream, std::string_view content, ChartSummary& summary, const KeyMap& keyMap,
                LogSink& log, std::string name)
{
    ChartReader reader(keyMap, log, std::move(name));
    ChartLineSplitter lines([&reader](std::string_view line) { reader.readLine(line); });
    std::vector<char> block(std::min(chart_lines::ReadBlockSize, content.size()));
    for (std::size_t at = 0; at < content.size(); at += block.size()) {
        const std::size_t size = std::min(block.size(), content.size() - at);
        std::memcpy(block.data(), content.data() + at, size);
        if (!lines.feed(block.data(), size))
            break;
    }
    lines.finish();
    reader.finish(stream, summary);
}

// Appends the rest of `file` to `bytes`; false when reading fails.
bool readRest(std::FILE* file, std::string& bytes)
{
    std::vector<char> block(chart_lines::ReadBlockSize);
    for (;;) {
        const std::size_t got = std::fread(block.data(), 1, block.size(), file);
        bytes.append(block.data(), got);
        if (got < block.size())
            return !std::ferror(file);
    }
}

} // namespace

void ParseBms(NotePackageStream& stream, const std::string& fileName, ChartSummary& summary,
              const KeyMap& keyMap, LogSink& log)
{
    const FileHandle file = OpenFile(fileName, "rb");
    if (!file)
        throw Error("Cannot open the chart \"" + fileName + "\": " + std::strerror(errno) + ".");
    const auto cannotRead = [&] {
        return Error("Cannot read the chart \"" + fileName + "\": " + std::strerror(errno) + ".");
    };

    // The first block tells a UTF-16 chart, which is read as its text in
    // UTF-8; any other chart is read block by block as it comes.
    std::vector<char> first(chart_lines::ReadBlockSize);
    const std::size_t got = std::fread(first.data(), 1, first.size(), file.get());
    if (std::ferror(file.get()))
        throw cannotRead();
    if (HasUtf16ByteOrderMark(std::string_view(first.data(), got))) {
        std::string bytes(first.data(), got);
        if (got == first.size() && !readRest(file.get(), bytes))
            throw cannotRead();
        parseBytes(stream, *Utf16TextToUtf8(bytes), summary, keyMap, log, fileName);
        return;
    }

    ChartReader reader(keyMap, log, fileName);
    ChartLineSplitter lines([&reader](std::string_view line) { reader.readLine(line); });
    if (!lines.feed(first.data(), got) || got < first.size())
        lines.finish();
    else if (!FeedChartFile(file.get(), lines))
        throw cannotRead();
    reader.finish(stream, summary);
}

void ParseBmsBytes(NotePackageStream& stream, std::string_view content, ChartSummary& summary,
                   const KeyMap& keyMap, LogSink& log)
{
    if (const std::optional<std::string> text = Utf16TextToUtf8(content))
        parseBytes(stream, *text, summary, keyMap, log, {});
    else
        parseBytes(stream, content, summary, keyMap, log, {});
}

} // namespace tarnwell

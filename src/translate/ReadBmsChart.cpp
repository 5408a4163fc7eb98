#include "translate/ReadBmsChart.h"

#include "bms/BmsKeys.h"
#include "bms/CalculationsUnit.h"
#include "translate/ChartReading.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace tarnwell {

namespace {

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

// The header names a reading keeps the values of: every #WAV, #BPM, #EXBPM
// and #STOP slot, and as many other headers.
constexpr std::size_t HeaderNames = 5 * 1296;

// A key or long-note object, kept until long notes are paired.
struct KeyObject {
    ChartPosition position;
    std::uint32_t order = 0; // file order
    std::int64_t line = 0;
    std::uint16_t code = 0;
    std::uint8_t channel = 0; // BMS channel
    ChartLane lane;
    enum class Kind : std::uint8_t { Normal, Start, End } kind = Kind::Normal;
    bool dropped = false;
    std::uint32_t partner = 0; // the other end of its long note
};

class BmsChartReader {
public:
    BmsChartReader(const std::vector<int>& randomValues, BmsChartReading& reading)
        : randomValues_(randomValues), reading_(reading), chart_(reading.chart)
    {
    }

    void read(const BmsDocument& document);

private:
    void selectLines(const BmsDocument& document);
    void readLines(const BmsDocument& document);
    void readChannelLine(const BmsLine& line);
    bool collectCodes(std::string_view data);
    void readSamples(const BmsLine& line);
    void readKeys(const BmsLine& line, int channel, ChartLane lane);
    void readTempo(const BmsLine& line, int channel);
    void readStops(const BmsLine& line);
    void readMeasureLength(const BmsLine& line);
    void pairLongNotes();

    // Logs `line`; past BmsLineLimits::linesPerCause lines of its cause (its
    // text unless given) it is only counted.
    void log(LogLine line, std::string_view cause = {})
    {
        if (causes_.take(cause.empty() ? std::string_view(line.text) : cause, reading_.log.size()))
            reading_.log.push_back(std::move(line));
    }
    // A warning about one object of the line being read: each text is
    // logged once for the line, with its count, by logObjectWarnings.
    void warnObject(std::string text)
    {
        const auto [at, added] = objectWarningIndex_.try_emplace(std::move(text), objectWarnings_.size());
        if (added)
            objectWarnings_.push_back({&at->first, 0});
        ++objectWarnings_[at->second].second;
    }
    void logObjectWarnings(std::int64_t lineNumber)
    {
        for (const auto& [text, count] : objectWarnings_)
            log(LogLine::warning(ObjectCountText(*text, count), lineNumber), *text);
        objectWarnings_.clear();
        objectWarningIndex_.clear();
    }

    const std::vector<int>& randomValues_;
    BmsChartReading& reading_;
    Chart& chart_;

    BmsDefinitions definitions_;
    // Which of the document's lines are channel lines to read: a bit each.
    std::vector<bool> channelLines_;
    std::map<std::uint16_t, ChartSample> samples_;
    // The numbers of the #BPMxx (#EXBPMxx) and #STOPxx lines read; a stop
    // only when it is positive.
    std::array<std::optional<double>, 1296> tempoValues_{};
    std::array<std::optional<double>, 1296> stopUnits_{};
    std::array<bool, 1296> longNoteObject_{};
    bool anyLongNoteObject_ = false;

    // The line being read: its objects' indices and codes.
    std::uint64_t eventSlots_ = 0;
    std::vector<std::uint64_t> indices_;
    std::vector<std::uint16_t> codes_;

    std::vector<KeyObject> keyObjects_;
    std::uint32_t order_ = 0;

    // The line's object warnings in the order they first came, and their counts.
    std::unordered_map<std::string, std::size_t> objectWarningIndex_;
    std::vector<std::pair<const std::string*, std::int64_t>> objectWarnings_;

    LinesPerCause causes_;
    // The header values kept in the chart model, by name: the last of each.
    std::unordered_map<std::string, std::size_t> headerValues_;
};

// Which lines are read: #RANDOM and #SWITCH take a value, and of their
// #IF/#ELSEIF/#ELSE branches and #CASE/#DEF sections only the chosen ones
// count; header lines there fill the tables, channel lines are read.
void BmsChartReader::selectLines(const BmsDocument& document)
{
    enum class GateKind { Random, If, Switch };
    struct Gate {
        GateKind kind;
        int value;
        bool parentActive;
        bool active;
        bool taken;   // an #IF branch or a #CASE has matched
        bool skipped; // a #SKIP ended the #SWITCH's reading
        // The nearest gate of each kind from this one down (-1 for none):
        // found at once however deep unclosed gates pile up.
        std::array<std::ptrdiff_t, 3> nearest;
    };
    std::vector<Gate> gates;
    const auto active = [&] { return gates.empty() || gates.back().active; };
    const auto nearest = [&](GateKind kind) -> Gate* {
        if (gates.empty())
            return nullptr;
        const std::ptrdiff_t at = gates.back().nearest[static_cast<std::size_t>(kind)];
        return at < 0 ? nullptr : &gates[static_cast<std::size_t>(at)];
    };
    const auto open = [&](Gate gate) {
        gate.nearest = gates.empty() ? std::array<std::ptrdiff_t, 3>{-1, -1, -1} : gates.back().nearest;
        gate.nearest[static_cast<std::size_t>(gate.kind)] = static_cast<std::ptrdiff_t>(gates.size());
        gates.push_back(gate);
    };
    const auto close = [&](GateKind kind) {
        if (const Gate* gate = nearest(kind))
            gates.resize(static_cast<std::size_t>(gate - gates.data()));
    };
    std::size_t randomIndex = 0;
    // The lines left out for their size, logged where they stood.
    const auto& leftOut = document.leftOutLines();
    std::size_t nextLeftOut = 0;
    const auto logLeftOut = [&](std::int64_t before) {
        for (; nextLeftOut < leftOut.size() && leftOut[nextLeftOut].number < before; ++nextLeftOut) {
            const BmsLeftOutLine& left = leftOut[nextLeftOut];
            const BmsLineLimits& limits = BmsReadingLimits();
            log(left.pastChartObjects
                    ? LogLine::warning("A channel line of " + std::to_string(left.size)
                                           + " objects was left out: the chart's channel lines would hold more "
                                           + "than " + std::to_string(limits.chartObjects)
                                           + MoreLinesText({}, static_cast<std::int64_t>(left.linesAfter)),
                                       left.number)
                : left.kind == BmsLineKind::Channel
                    ? LogLine::warning("A channel line of " + std::to_string(left.size)
                                           + " objects was left out: no player keeps more than "
                                           + std::to_string(limits.channelObjects) + " on one line",
                                       left.number)
                    : LogLine::warning("A header line of " + std::to_string(left.size)
                                           + " bytes was left out: longer than "
                                           + std::to_string(limits.headerValueBytes) + " bytes",
                                       left.number));
        }
    };

    // The blocks opened past the nesting limit and not closed yet: every line
    // in them is left out, and the next closing line closes the innermost.
    std::size_t unfollowed = 0;
    std::int64_t unfollowedBlocks = 0;
    std::int64_t firstUnfollowed = 0;

    channelLines_.assign(document.lines().size(), false);
    const BmsLines lines = document.lines();
    for (auto at = lines.begin(); at != lines.end(); ++at) {
        const BmsLine line = *at;
        logLeftOut(line.number);
        if (line.kind == BmsLineKind::Control) {
            const bool opens = line.control == BmsControl::Random || line.control == BmsControl::SetRandom
                || line.control == BmsControl::If || line.control == BmsControl::Switch
                || line.control == BmsControl::SetSwitch;
            if (unfollowed > 0 || (opens && gates.size() >= BmsReadingLimits().nestedBlocks)) {
                if (opens) {
                    ++unfollowed;
                    if (unfollowedBlocks++ == 0)
                        firstUnfollowed = line.number;
                    // The k-th #RANDOM or #SWITCH line takes the k-th value all the same.
                    if (line.control == BmsControl::Random || line.control == BmsControl::Switch)
                        ++randomIndex;
                } else if (line.control == BmsControl::EndIf || line.control == BmsControl::EndRandom
                           || line.control == BmsControl::EndSwitch) {
                    --unfollowed;
                }
                continue;
            }
            const int number = wholeNumber(line.value).value_or(0);
            const bool on = active();
            switch (line.control) {
            case BmsControl::Random:
            case BmsControl::Switch: {
                const int value = randomIndex < randomValues_.size() ? randomValues_[randomIndex] : 1;
                ++randomIndex;
                const bool random = line.control == BmsControl::Random;
                if (on)
                    log(LogLine::information(std::string(random ? "#RANDOM" : "#SWITCH") + " at line "
                                                 + std::to_string(line.number) + " took " + std::to_string(value)
                                                 + " of " + std::to_string(number) + ".",
                                             line.number, LineNumberPlace::NotShown),
                        random ? "#RANDOM took" : "#SWITCH took");
                open({random ? GateKind::Random : GateKind::Switch, value, on, on, false, false, {}});
                break;
            }
            case BmsControl::SetRandom:
                open({GateKind::Random, number, on, on, false, false, {}});
                break;
            case BmsControl::SetSwitch:
                open({GateKind::Switch, number, on, on, false, false, {}});
                break;
            case BmsControl::If: {
                const Gate* random = nearest(GateKind::Random);
                const bool match = random && random->value == number;
                open({GateKind::If, random ? random->value : 0, on, on && match, match, false, {}});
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
        if (unfollowed > 0 || !active())
            continue;
        if (line.kind == BmsLineKind::Channel) {
            channelLines_[at.index()] = true;
            continue;
        }
        definitions_.take(line);
        // The model keeps the last value of each name, of so many names as
        // a chart can mean (its #WAV, #BPM and #STOP slots and its headers):
        // a chart of a million header lines is not kept twice.
        std::string name = UpperAscii(line.name);
        if (const auto kept = headerValues_.find(name); kept != headerValues_.end())
            chart_.header[kept->second].value = {std::string(line.value), {}};
        else if (headerValues_.size() < HeaderNames) {
            headerValues_.emplace(name, chart_.header.size());
            chart_.header.push_back({std::move(name), {std::string(line.value), {}}});
        }
        if (line.header == BmsHeaderKind::Wav)
            samples_[line.code] = {line.code, {std::string(line.value), {}}, line.number};
        if (line.header == BmsHeaderKind::LongNoteType && wholeNumber(line.value).value_or(1) != 1)
            log(LogLine::warning("Only #LNTYPE 1 is read; long notes are paired as in it", line.number));
    }
    logLeftOut(std::numeric_limits<std::int64_t>::max());
    if (unfollowedBlocks > 0)
        log(LogLine::warning(std::to_string(unfollowedBlocks) + " blocks nested deeper than "
                                 + std::to_string(BmsReadingLimits().nestedBlocks)
                                 + " were left out with their lines (first at line "
                                 + std::to_string(firstUnfollowed) + ").",
                             firstUnfollowed, LineNumberPlace::NotShown));
}

// The objects of a line's data (two characters each; an odd last character
// is no object): false when it has none.
bool BmsChartReader::collectCodes(std::string_view data)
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

void BmsChartReader::readChannelLine(const BmsLine& line)
{
    if (line.measure < 0) {
        log(LogLine::error("Malformed channel line", line.number));
        return;
    }
    chart_.lastMeasure = std::max(chart_.lastMeasure, line.measure);
    const int channel = line.channelNumber();
    switch (channel) {
    case 1:
        readSamples(line);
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
        log(*unplayed);
        return;
    }
    if (const std::optional<ChartLane> lane = BmsKeyLane(channel)) {
        ++reading_.keyLines[lane->index()];
        readKeys(line, channel, *lane);
        return;
    }
    if ((channel >= 31 && channel <= 39) || channel == 41 || channel == 42) {
        // Invisible objects: no BMS player plays them.
        if (collectCodes(line.value))
            reading_.invisibleObjects += static_cast<std::int64_t>(codes_.size());
        return;
    }
    log(LogLine::error("Unknown channel", line.number));
}

// A background line: each of its objects plays; an #LNOBJ code plays nothing,
// on the background channel too.
void BmsChartReader::readSamples(const BmsLine& line)
{
    if (!collectCodes(line.value))
        return;
    for (std::size_t e = 0; e < codes_.size(); ++e) {
        if (anyLongNoteObject_ && longNoteObject_[codes_[e]])
            continue;
        ChartNote note;
        note.position = ChartPosition::Reduced(line.measure, indices_[e], eventSlots_);
        note.sample = codes_[e];
        note.line = note.endLine = line.number;
        chart_.notes.push_back(note);
    }
}

void BmsChartReader::readKeys(const BmsLine& line, int channel, ChartLane lane)
{
    if (!collectCodes(line.value))
        return;
    for (std::size_t e = 0; e < codes_.size(); ++e) {
        KeyObject object;
        object.position = ChartPosition::Reduced(line.measure, indices_[e], eventSlots_);
        object.line = line.number;
        object.order = order_++;
        object.code = codes_[e];
        object.channel = static_cast<std::uint8_t>(channel);
        object.lane = lane;
        keyObjects_.push_back(object);
    }
}

void BmsChartReader::readTempo(const BmsLine& line, int channel)
{
    const std::string_view data = line.value;
    const std::uint64_t slots = data.size() / 2;
    bool skipped = false;
    for (std::uint64_t i = 0; i < slots; ++i) {
        const std::string_view text = data.substr(2 * i, 2);
        std::optional<double> value;
        if (channel == 3) {
            const auto hex = TryHexToInt(text);
            if (!hex) {
                warnObject("A tempo change that is not hexadecimal was skipped");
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
                warnObject("A tempo change with no #BPM" + std::string(text) + " value was skipped");
                continue;
            }
        }
        // Written as a 32-bit float: it must be positive as one.
        const float written = static_cast<float>(*value);
        if (!(written > 0.0f) || !std::isfinite(written)) {
            skipped = true;
            continue;
        }
        chart_.tempoChanges.push_back({ChartPosition::Reduced(line.measure, i, slots), *value, line.number});
    }
    logObjectWarnings(line.number);
    if (skipped)
        log(LogLine::warning("A tempo change to 0 or below was skipped", line.number));
}

void BmsChartReader::readStops(const BmsLine& line)
{
    if (!collectCodes(line.value))
        return;
    for (std::size_t e = 0; e < codes_.size(); ++e) {
        const std::optional<double> units = stopUnits_[codes_[e]];
        if (!units) {
            warnObject("A stop with no positive #STOP" + std::string(line.value.substr(2 * indices_[e], 2))
                       + " value was skipped");
            continue;
        }
        chart_.stops.push_back({ChartPosition::Reduced(line.measure, indices_[e], eventSlots_), *units, line.number});
    }
    logObjectWarnings(line.number);
}

void BmsChartReader::readMeasureLength(const BmsLine& line)
{
    // Measure lengths are kept as 32-bit floats: it must be positive as one.
    const std::optional<double> length = decimalNumber(line.value);
    const float written = length ? static_cast<float>(*length) : 0.0f;
    if (!(written > 0.0f) || !std::isfinite(written)) {
        log(LogLine::warning("A measure length that is not a positive number was ignored", line.number));
        return;
    }
    chart_.measureLengths[line.measure] = written;
}

// Long notes pair up per BMS channel in time order, whatever other channels
// hold: channels 51-69 start and end in turn, and on the key channels an
// #LNOBJ object ends the long note that the object before it begins (and
// plays nothing of its own).
void BmsChartReader::pairLongNotes()
{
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
    const auto keyLine = [&](const KeyObject& object, std::string text) {
        reading_.keyLog.push_back({object.lane, LogLine::warning(std::move(text), object.line)});
    };
    const auto pair = [&](KeyObject& start, KeyObject& end, std::uint32_t endIndex) {
        start.kind = KeyObject::Kind::Start;
        end.kind = KeyObject::Kind::End;
        start.partner = endIndex;
        end.partner = openIndex;
    };
    const auto closeChannel = [&] {
        if (open && channel >= 51)
            keyLine(*open, "A long note that nothing ends was written as a normal note");
        open = nullptr;
    };
    for (const std::uint32_t index : order) {
        KeyObject& object = keyObjects_[index];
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
                keyLine(object, "An #LNOBJ end with no note before it was dropped");
            }
        } else {
            open = &object;
            openIndex = index;
        }
    }
    closeChannel();

    // The notes by source line, then place: the background notes read so
    // far and the keys' objects are each in that order already (lines in
    // file order, places rising within a line; no two notes share a line
    // and a place), so the two are merged into a list of their exact size.
    std::vector<ChartNote> background = std::move(chart_.notes);
    std::size_t keyNotes = 0;
    for (const KeyObject& object : keyObjects_)
        keyNotes += object.dropped || object.kind == KeyObject::Kind::End ? 0 : 1;
    chart_.notes.clear();
    chart_.notes.reserve(background.size() + keyNotes);
    const auto before = [](const ChartNote& a, const ChartNote& b) {
        return a.line != b.line ? a.line < b.line : a.position < b.position;
    };
    auto next = background.begin();
    for (const KeyObject& object : keyObjects_) {
        if (object.dropped || object.kind == KeyObject::Kind::End)
            continue;
        ChartNote note;
        note.position = object.position;
        note.lane = object.lane;
        note.sample = object.code; // a long note sounds from its start's code
        note.line = note.endLine = object.line;
        if (object.kind == KeyObject::Kind::Start) {
            const KeyObject& end = keyObjects_[object.partner];
            note.end = end.position;
            note.endLine = end.line;
            note.endIsMark = end.channel < 51;
        }
        for (; next != background.end() && !before(note, *next); ++next)
            chart_.notes.push_back(*next);
        chart_.notes.push_back(note);
    }
    chart_.notes.insert(chart_.notes.end(), next, background.end());
}

void BmsChartReader::read(const BmsDocument& document)
{
    selectLines(document);
    try {
        readLines(document);
    } catch (...) {
        causes_.countOn(reading_.log);
        throw;
    }
    causes_.countOn(reading_.log);
}

void BmsChartReader::readLines(const BmsDocument& document)
{
    float baseTempo = 0.0f;
    const std::optional<std::string_view> base = definitions_.baseTempo;
    if (base && !base->empty()) {
        baseTempo = StrToFloat(UpperAscii(*base));
    } else if (!document.lines().empty() && !document.notChartReason()) {
        // BMS players play a chart without a base tempo at 130.
        baseTempo = static_cast<float>(BmsDefaultTempo);
        log(LogLine::warning("The chart has no #BPM; it plays at " + std::to_string(BmsDefaultTempo) + "."));
    }
    if (!(baseTempo > 0.0f) || !std::isfinite(baseTempo)) {
        if (const std::optional<std::string> reason = document.notChartReason())
            ThrowNotAChart(document.name(), *reason);
        ThrowNoBaseTempo();
    }
    chart_.startTempo = baseTempo;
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
    for (auto& [code, sample] : samples_)
        chart_.samples.push_back(std::move(sample));

    // Room for the keys' objects ("00" not counted) at once.
    const BmsLines lines = document.lines();
    std::size_t keyObjects = 0;
    for (auto at = lines.begin(); at != lines.end(); ++at) {
        if (!channelLines_[at.index()])
            continue;
        const BmsLine line = *at;
        if (BmsKeyLane(line.channelNumber()))
            keyObjects += CountObjects(line.value);
    }
    keyObjects_.reserve(keyObjects);
    for (auto at = lines.begin(); at != lines.end(); ++at)
        if (channelLines_[at.index()])
            readChannelLine(*at);
    pairLongNotes();
}

} // namespace

void ReadBmsChart(const BmsDocument& document, const std::vector<int>& randomValues, BmsChartReading& reading)
{
    reading = BmsChartReading{};
    BmsChartReader reader(randomValues, reading);
    reader.read(document);
}

void LeaveOutUndefinedSamples(BmsChartReading& reading)
{
    std::array<bool, 1296> defined{};
    for (const ChartSample& sample : reading.chart.samples)
        if (sample.code < defined.size())
            defined[sample.code] = !sample.file.bytes.empty();
    std::int64_t objects = 0;
    std::int64_t firstLine = 0;
    std::erase_if(reading.chart.notes, [&](const ChartNote& note) {
        const auto code = static_cast<std::size_t>(note.sample);
        if (code < defined.size() && defined[code])
            return false;
        if (objects++ == 0 || note.line < firstLine)
            firstLine = note.line;
        return !note.lane;
    });
    if (objects > 0)
        reading.log.push_back(LogLine::warning(std::to_string(objects)
                                                   + " objects name samples that no #WAV line defines (first at line "
                                                   + std::to_string(firstLine) + ").",
                                               firstLine, LineNumberPlace::NotShown));
}

BmsChartReading ReadBmsChart(const BmsDocument& document, const std::vector<int>& randomValues)
{
    BmsChartReading reading;
    ReadBmsChart(document, randomValues, reading);
    return reading;
}

BmsChartReading ReadBmsChart(std::string_view bytes, const std::vector<int>& randomValues)
{
    return ReadBmsChart(BmsDocument::FromBytes(bytes), randomValues);
}

BmsChartReading ReadBmsChartFile(const std::string& path, const std::vector<int>& randomValues)
{
    return ReadBmsChart(BmsDocument::Read(path), randomValues);
}

} // namespace tarnwell

#include "convert/ChartFormats.h"

#include "bms/BmsDocument.h"
#include "bms/BmsKeys.h"
#include "bms/CalculationsUnit.h"
#include "core/TextDetection.h"
#include "core/TextEncoding.h"
#include "core/WholeFile.h"
#include "translate/ReadBmsFaithful.h"

#include <algorithm>
#include <optional>

namespace tarnwell {

namespace {

// ---- BMS ----

std::string headerText(const BmsDocument& document, std::string_view name)
{
    const auto value = document.header(name);
    return value ? std::string(*value) : std::string();
}

std::int64_t headerLine(const BmsDocument& document, std::string_view name)
{
    std::int64_t number = 0;
    for (const BmsLine& line : document.lines())
        if (line.kind == BmsLineKind::Header && WithUpperAscii(line.name, [&](std::string_view n) { return n == name; }))
            number = line.number;
    return number;
}

// Key mode and playable note count from the channel lines: player 1's keys
// 11-19 (long notes 51-59), player 2's 21-29 (61-69). The keys a chart uses
// make its key count, whatever its extension or #PLAYER say: notes on a
// side's 8th or 9th key make 7 keys, else 5; notes on both sides double them.
void countBmsNotes(const BmsDocument& document, ChartHeaderFacts& facts)
{
    bool sevenKeys = false;
    std::array<bool, 2> sides{};
    int objects = 0, longObjects = 0;
    std::array<bool, 1296> longNoteObject{};
    for (const std::uint16_t code : document.definitions().longNoteObjects)
        longNoteObject[code] = true;
    for (const BmsLine& line : document.lines()) {
        if (line.kind != BmsLineKind::Channel)
            continue;
        const int channel = line.channelNumber();
        const bool key = (channel >= 11 && channel <= 19) || (channel >= 21 && channel <= 29);
        const bool longNote = (channel >= 51 && channel <= 59) || (channel >= 61 && channel <= 69);
        if (!key && !longNote)
            continue;
        int count = 0;
        for (std::size_t i = 0; i + 1 < line.value.size(); i += 2) {
            const std::uint16_t value = Base36ToInt(line.value.substr(i, 2));
            if (value == 0)
                continue;
            if (key && longNoteObject[value])
                continue; // the end of a long note
            ++count;
        }
        if (count == 0)
            continue;
        const int lane = channel % 10;
        if (lane == 8 || lane == 9)
            sevenKeys = true;
        sides[channel / 10 == 2 || channel / 10 == 6 ? 1 : 0] = true;
        (key ? objects : longObjects) += count;
        if (const auto entry = BmsKeyLane(channel))
            facts.keyNotes[static_cast<std::size_t>(entry->index())] += key ? count * 2 : count;
    }
    facts.noteCount = objects + longObjects / 2;
    const bool bothSides = sides[0] && sides[1];
    facts.keyMode = (sevenKeys ? 7 : 5) * (bothSides ? 2 : 1);
    if (bothSides && facts.player == 1)
        facts.player = 3;
}

ChartHeaderFacts bmsHeaderFacts(const std::filesystem::path& name, std::string_view bytes)
{
    const BmsDocument document = BmsDocument::FromBytes(bytes, name.string());
    ChartHeaderFacts facts;
    const auto headerNumber = [&](std::string_view header) -> std::optional<int> {
        const auto value = document.header(header);
        return value ? std::optional<int>(LeadingInteger(*value)) : std::nullopt;
    };
    facts.player = std::max(1, headerNumber("PLAYER").value_or(1));
    facts.difficulty = headerNumber("DIFFICULTY").value_or(0);
    facts.playLevel = headerNumber("PLAYLEVEL").value_or(0);
    countBmsNotes(document, facts);
    facts.byteOrderMark = Utf8ByteOrderMarkLength(bytes) > 0 || HasUtf16ByteOrderMark(bytes);
    // A megabyte of such text tells its encoding; a chart of more (no real
    // one) is not copied whole.
    constexpr std::size_t EnoughText = std::size_t{1} << 20;
    std::size_t kept = 0;
    for (const BmsLine& line : document.lines())
        if (line.kind == BmsLineKind::Header && kept < EnoughText
            && std::any_of(line.value.begin(), line.value.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
            facts.texts.emplace_back(line.value);
            kept += line.value.size();
        }
    facts.written = {headerText(document, "TITLE"), headerText(document, "ARTIST"), headerText(document, "SUBARTIST"),
                     headerText(document, "GENRE")};
    // Paths stay the chart's bytes: file names are looked up as written.
    if (const auto stage = document.header("STAGEFILE"))
        facts.stageFile = {std::string(*stage), headerLine(document, "STAGEFILE")};
    if (const auto banner = document.header("BANNER"))
        facts.banner = {std::string(*banner), headerLine(document, "BANNER")};
    for (const BmsLine& line : document.lines())
        if (line.kind == BmsLineKind::Header && line.header == BmsHeaderKind::Wav)
            facts.samples.push_back({std::string(line.value), line.number});
    return facts;
}

// Any bytes read as BMS: a BMS reader passes over what it does not know.
bool bmsProbe(std::string_view)
{
    return true;
}

// A song's chart is read as BMS players play it, its samples its own #WAV lines.
void readBms(const std::string& path, const std::vector<std::uint8_t>* bytes, ChartReading& out,
             const KeyMap& keyMap, const std::vector<int>& randomValues, LogSink& log)
{
    BmsChartReading reading;
    {
        // The document goes before the layout.
        const BmsDocument document =
            bytes ? BmsDocument::FromBytes(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                                           path)
                  : BmsDocument::Read(path);
        reading = ReadBmsReading(document, randomValues, log);
        // A song folder's chart finds its samples through its own #WAV lines.
        LeaveOutUndefinedSamples(reading);
        out.wav.fill({});
        for (const BmsLine& line : document.lines())
            if (line.kind == BmsLineKind::Header && line.header == BmsHeaderKind::Wav)
                out.wav[line.code] = {std::string(line.value), static_cast<int>(line.number)};
    }
    out.layout = LayOutBmsReading(reading, keyMap, out.summary, log);
}

const std::array<ChartFormat, 1> formats{{
    {"BMS", {".BMS", ".BME", ".BML"}, bmsProbe, bmsHeaderFacts, readBms},
}};

std::string extensionList(const ChartFormat& format)
{
    std::string list;
    for (std::size_t i = 0; i < format.extensions.size(); ++i) {
        if (i > 0)
            list += i + 1 == format.extensions.size() ? " or " : ", ";
        std::string extension(format.extensions[i]);
        for (char& c : extension)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        list += extension;
    }
    return list;
}

} // namespace

std::span<const ChartFormat> ChartFormats()
{
    return formats;
}

const ChartFormat* ChartFormatOfName(const std::filesystem::path& name)
{
    const std::string extension = UpperAscii(name.extension().string());
    for (const ChartFormat& format : formats)
        if (std::find(format.extensions.begin(), format.extensions.end(), extension) != format.extensions.end())
            return &format;
    return nullptr;
}

const ChartFormat& ChartFormatForReading(const std::filesystem::path& name)
{
    const ChartFormat* format = ChartFormatOfName(name);
    return format ? *format : formats.front();
}

ChartHeaderText ChartHeaderTextOf(const ChartHeaderFacts& facts)
{
    ChartHeaderText text;
    text.byteOrderMark = facts.byteOrderMark;
    text.values.assign(facts.texts.begin(), facts.texts.end());
    text.title = facts.written.title;
    return text;
}

void DecodeHeaderFacts(ChartHeaderFacts& facts, const std::string& encoding)
{
    facts.encoding = encoding;
    facts.title = ChartTextToUtf8(facts.written.title, encoding);
    facts.artist = ChartTextToUtf8(facts.written.artist, encoding);
    facts.subArtist = ChartTextToUtf8(facts.written.subArtist, encoding);
    facts.genre = ChartTextToUtf8(facts.written.genre, encoding);
}

ChartFilesText DetectChartFilesText(const std::vector<std::string>& paths, const std::string& chosen)
{
    std::vector<std::string> read;
    std::vector<ChartHeaderFacts> facts;
    for (const std::string& path : paths) {
        if (std::find(read.begin(), read.end(), path) != read.end())
            continue;
        std::vector<std::uint8_t> bytes;
        int error = 0;
        if (ReadFileBytes(path, bytes, error) != FileReadOutcome::Read)
            continue;
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        facts.push_back(ChartFormatForReading(path).headerFacts(path, text));
        read.push_back(path);
    }
    SongText text;
    for (const ChartHeaderFacts& chart : facts)
        text.charts.push_back(ChartHeaderTextOf(chart));
    ChartFilesText found;
    found.encodings = DetectSongTextEncodings(text, chosen);
    for (std::size_t i = 0; i < read.size(); ++i)
        found.encodingOf[read[i]] = found.encodings.charts[i];
    return found;
}

std::string NoSongChartText(const std::string& kind, const std::string& name)
{
    std::string kinds;
    for (const ChartFormat& format : formats)
        kinds += (kinds.empty() ? "" : "; ") + std::string(format.name) + " chart (" + extensionList(format) + ")";
    return "The " + kind + " \"" + name + "\" holds no " + kinds + ".";
}

int LeadingInteger(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    int value = 0;
    std::size_t i = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && value < 100000)
        value = value * 10 + (text[i++] - '0');
    return value;
}

} // namespace tarnwell

#include "convert/ChartFormats.h"

#include "bms/BmsDocument.h"
#include "bms/BmsKeys.h"
#include "bms/CalculationsUnit.h"
#include "core/TextDetection.h"
#include "translate/ReadBmsFaithful.h"

#include <algorithm>
#include <optional>

namespace tarnwell {

namespace {

// ---- BMS ----

std::string headerText(const BmsDocument& document, std::string_view name, const std::string& encoding)
{
    const auto value = document.header(name);
    return value ? ChartTextToUtf8(*value, encoding) : std::string();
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
// 11-19 (long notes 51-59), player 2's 21-29 (61-69); 18 and 19 make 7 keys.
void countBmsNotes(const BmsDocument& document, const std::filesystem::path& name, ChartHeaderFacts& facts)
{
    bool sevenKeys = false, secondPlayer = false;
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
        if (channel / 10 == 2 || channel / 10 == 6)
            secondPlayer = true;
        (key ? objects : longObjects) += count;
        if (const auto entry = BmsKeyLane(channel))
            facts.keyNotes[static_cast<std::size_t>(entry->index())] += key ? count * 2 : count;
    }
    facts.noteCount = objects + longObjects / 2;
    // Charts of 7 keys that leave 18 and 19 empty still say so by their
    // extension (.bme, .bml); .bms was made for 5 keys.
    if (UpperAscii(name.extension().string()) != ".BMS")
        sevenKeys = true;
    facts.keyMode = (sevenKeys ? 7 : 5) * (secondPlayer ? 2 : 1);
    if (secondPlayer && facts.player == 1)
        facts.player = 3;
}

ChartHeaderFacts bmsHeaderFacts(const std::filesystem::path& name, std::string_view bytes, const std::string& encoding)
{
    const BmsDocument document = BmsDocument::FromBytes(bytes, name.string());
    ChartHeaderFacts facts;
    facts.encoding = encoding;
    const auto headerNumber = [&](std::string_view header) -> std::optional<int> {
        const auto value = document.header(header);
        return value ? std::optional<int>(LeadingInteger(*value)) : std::nullopt;
    };
    facts.player = std::max(1, headerNumber("PLAYER").value_or(1));
    facts.difficulty = headerNumber("DIFFICULTY").value_or(0);
    facts.playLevel = headerNumber("PLAYLEVEL").value_or(0);
    countBmsNotes(document, name, facts);
    facts.title = headerText(document, "TITLE", facts.encoding);
    facts.artist = headerText(document, "ARTIST", facts.encoding);
    facts.subArtist = headerText(document, "SUBARTIST", facts.encoding);
    facts.genre = headerText(document, "GENRE", facts.encoding);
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

// A song's chart is read as BMS players play it.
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

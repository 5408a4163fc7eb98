#include "library/LibraryReport.h"

#include "bms/CalculationsUnit.h"
#include "core/Error.h"
#include "core/ReplacingFile.h"
#include "core/TerminalText.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace tarnwell {

namespace fs = std::filesystem;

namespace {

using Result = LibrarySongReport::Result;

// What a row can know: a song that failed before it had an ID has none, a
// failed song wrote nothing, and of a vanished one only the manifest's title
// and artist are left.
struct KnownFields {
    bool id;
    bool output; // levels, notes, samples
    bool warnings;
};

KnownFields knownFields(const LibrarySongReport& row)
{
    return {row.id != 0, row.result == Result::Converted || row.result == Result::Unchanged,
            row.result != Result::Vanished};
}

// --- Display width --------------------------------------------------------

struct CodePointRange {
    char32_t first, last;
};

// Marks drawn over the character before them.
constexpr CodePointRange ZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x1160, 0x11FF}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x2028, 0x202E},
    {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0x302A, 0x302D}, {0x3099, 0x309A}, {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0x1F3FB, 0x1F3FF}, {0xE0000, 0xE0FFF},
};

// East Asian wide and fullwidth characters: Hangul, kana, CJK ideographs and
// symbols, fullwidth forms, the common emoji.
constexpr CodePointRange DoubleWidth[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
    {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
    {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
    {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0xA4CF},   {0xA960, 0xA97F},
    {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004},
    {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F2FF}, {0x1F300, 0x1F64F},
    {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
};

template <std::size_t N>
bool inRanges(const CodePointRange (&ranges)[N], char32_t c)
{
    const auto it = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                                     [](char32_t value, const CodePointRange& range) { return value < range.first; });
    return it != std::begin(ranges) && c <= std::prev(it)->last;
}

std::size_t codePointWidth(char32_t c)
{
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || inRanges(ZeroWidth, c))
        return 0;
    return inRanges(DoubleWidth, c) ? 2 : 1;
}

// The byte length of the UTF-8 sequence at the start of `text` (not empty)
// and its code point; a byte that starts no valid sequence is one character
// of its own, U+FFFD.
std::pair<std::size_t, char32_t> nextCodePoint(std::string_view text)
{
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3
                             : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 1)
        return {1, lead};
    if (length == 0 || text.size() < length)
        return {1, 0xFFFD};
    char32_t c = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) != 0x80)
            return {1, 0xFFFD};
        c = (c << 6) | (byte & 0x3F);
    }
    constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return {1, 0xFFFD};
    return {length, c};
}

// --- The table ------------------------------------------------------------

constexpr std::string_view Ellipsis = "\xE2\x80\xA6"; // "…"


// Which end of a long text stays: a title's start, a path's end (its song
// folder).
enum class Keep { Start, End };

// `text` cut to `maxWidth` columns, "…" marking the cut.
std::string fitWidth(const std::string& text, std::size_t maxWidth, Keep keep)
{
    if (DisplayWidth(text) <= maxWidth)
        return text;
    struct Character {
        std::size_t offset, width;
    };
    std::vector<Character> characters;
    for (std::size_t offset = 0; offset < text.size();) {
        const auto [length, c] = nextCodePoint(std::string_view(text).substr(offset));
        characters.push_back({offset, codePointWidth(c)});
        offset += length;
    }
    const std::size_t room = maxWidth - std::min(maxWidth, DisplayWidth(Ellipsis));
    std::size_t width = 0;
    if (keep == Keep::Start) {
        std::size_t kept = 0;
        while (kept < characters.size() && width + characters[kept].width <= room)
            width += characters[kept++].width;
        const std::size_t end = kept < characters.size() ? characters[kept].offset : text.size();
        return text.substr(0, end) + std::string(Ellipsis);
    }
    std::size_t first = characters.size();
    while (first > 0 && width + characters[first - 1].width <= room)
        width += characters[--first].width;
    const std::size_t start = first < characters.size() ? characters[first].offset : text.size();
    return std::string(Ellipsis) + text.substr(start);
}

std::string joined(const std::array<int, 3>& values)
{
    return std::to_string(values[0]) + "/" + std::to_string(values[1]) + "/" + std::to_string(values[2]);
}

struct Column {
    std::string_view header;
    bool rightAligned;
    std::size_t maxWidth; // 0: none
};

constexpr Column TableColumns[] = {
    {"ID", true, 0},         {"Title", false, 30},      {"Artist", false, 20},  {"Levels", false, 0},
    {"Notes", false, 0},     {"Packed", true, 0},       {"Converted", true, 0}, {"Missing", true, 0},
    {"Left out", true, 0},   {"Warnings", true, 0},     {"Sound", true, 0},
    {"Result", false, 0},
};
constexpr std::size_t ColumnCount = std::size(TableColumns);
constexpr std::size_t TitleColumn = 1;
constexpr std::size_t SoundColumn = 10;
using TableRow = std::array<std::string, ColumnCount>;

// A sound check score with four decimals ("0.9987"), or "-".
std::string soundText(const std::optional<double>& sound)
{
    if (!sound)
        return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%.4f", *sound);
    return text;
}

TableRow tableRow(const LibrarySongReport& row)
{
    const KnownFields known = knownFields(row);
    const auto number = [](bool isKnown, int value) { return isKnown ? std::to_string(value) : std::string("-"); };
    return {number(known.id, row.id),
            row.title.empty() ? row.source : row.title,
            row.artist,
            known.output ? joined(row.levels) : "-",
            known.output ? joined(row.notes) : "-",
            number(known.output, row.packed),
            number(known.output, row.converted),
            number(known.output, row.missing),
            number(known.output, row.leftOut),
            number(known.warnings, row.warnings),
            soundText(row.sound),
            ResultWithReason(row)};
}

// --- The report file ------------------------------------------------------

QString qText(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

QJsonValue jsonNumber(bool known, int value)
{
    return known ? QJsonValue(value) : QJsonValue();
}

QJsonValue jsonTriple(bool known, const std::array<int, 3>& values)
{
    return known ? QJsonValue(QJsonArray{values[0], values[1], values[2]}) : QJsonValue();
}

std::string jsonReport(const std::vector<LibrarySongReport>& rows, bool soundColumn)
{
    QJsonArray songs;
    for (const LibrarySongReport& row : rows) {
        const KnownFields known = knownFields(row);
        QJsonObject song;
        song["source"] = qText(row.source);
        song["id"] = jsonNumber(known.id, row.id);
        song["title"] = qText(row.title);
        song["artist"] = qText(row.artist);
        song["levels"] = jsonTriple(known.output, row.levels);
        song["notes"] = jsonTriple(known.output, row.notes);
        song["samplesPacked"] = jsonNumber(known.output, row.packed);
        song["samplesConverted"] = jsonNumber(known.output, row.converted);
        song["samplesMissing"] = jsonNumber(known.output, row.missing);
        song["samplesLeftOut"] = jsonNumber(known.output, row.leftOut);
        song["warnings"] = jsonNumber(known.warnings, row.warnings);
        if (soundColumn)
            song["sound"] = row.sound ? QJsonValue(std::round(*row.sound * 1e4) / 1e4) : QJsonValue();
        song["result"] = qText(std::string(ResultText(row.result)));
        song["reason"] = qText(row.reason);
        songs.append(song);
    }
    const QByteArray text = QJsonDocument(QJsonObject{{"songs", songs}}).toJson(QJsonDocument::Indented);
    return text.toStdString();
}

// A field quoted when it holds a comma, a quote or a line break; quotes doubled.
std::string csvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    return quoted + "\"";
}

std::string csvReport(const std::vector<LibrarySongReport>& rows, bool soundColumn)
{
    std::string text = "source,id,title,artist,levelEX,levelNX,levelHX,notesEX,notesNX,notesHX,"
                       "samplesPacked,samplesConverted,samplesMissing,samplesLeftOut,warnings,";
    text += soundColumn ? "sound,result,reason\r\n" : "result,reason\r\n";
    for (const LibrarySongReport& row : rows) {
        const KnownFields known = knownFields(row);
        const auto number = [](bool isKnown, int value) { return isKnown ? std::to_string(value) : std::string(); };
        std::vector<std::string> fields{csvField(row.source), number(known.id, row.id), csvField(row.title),
                                        csvField(row.artist)};
        for (const auto* triple : {&row.levels, &row.notes})
            for (const int value : *triple)
                fields.push_back(number(known.output, value));
        for (const int value : {row.packed, row.converted, row.missing, row.leftOut})
            fields.push_back(number(known.output, value));
        fields.push_back(number(known.warnings, row.warnings));
        if (soundColumn)
            fields.push_back(row.sound ? soundText(row.sound) : std::string());
        fields.emplace_back(ResultText(row.result));
        fields.push_back(csvField(row.reason));
        for (std::size_t i = 0; i < fields.size(); ++i)
            text += (i == 0 ? "" : ",") + fields[i];
        text += "\r\n";
    }
    return text;
}

} // namespace

std::string_view ResultText(Result result)
{
    switch (result) {
    case Result::Converted:
        return "converted";
    case Result::Unchanged:
        return "unchanged";
    case Result::Failed:
        return "failed";
    case Result::Vanished:
        return "vanished";
    }
    return "failed";
}

std::string ResultWithReason(const LibrarySongReport& row)
{
    std::string text(ResultText(row.result));
    if (row.result == Result::Failed && !row.reason.empty())
        text += ": " + row.reason;
    return text;
}

std::string SongLabel(const LibrarySongReport& row)
{
    if (row.title.empty())
        return row.id != 0 ? std::to_string(row.id) + " " + row.source : row.source;
    std::string label = row.id != 0 ? std::to_string(row.id) + " " + row.title : row.title;
    if (!row.artist.empty())
        label += " - " + row.artist;
    return label;
}

std::size_t DisplayWidth(std::string_view utf8)
{
    std::size_t width = 0;
    while (!utf8.empty()) {
        const auto [length, c] = nextCodePoint(utf8);
        width += codePointWidth(c);
        utf8.remove_prefix(length);
    }
    return width;
}

void PrintLibraryTable(std::ostream& out, const std::vector<LibrarySongReport>& rows, bool soundColumn)
{
    const auto shown = [&](std::size_t column) { return column != SoundColumn || soundColumn; };
    std::vector<TableRow> cells;
    TableRow header;
    for (std::size_t column = 0; column < ColumnCount; ++column)
        header[column] = TableColumns[column].header;
    cells.push_back(header);
    for (const LibrarySongReport& row : rows) {
        TableRow line = tableRow(row);
        for (std::size_t column = 0; column < ColumnCount; ++column) {
            // Control characters (a line break in a title, a terminal's escape codes) are shown escaped.
            line[column] = TerminalText(line[column]);
            const Keep keep = column == TitleColumn && row.title.empty() ? Keep::End : Keep::Start;
            if (TableColumns[column].maxWidth != 0)
                line[column] = fitWidth(line[column], TableColumns[column].maxWidth, keep);
        }
        cells.push_back(std::move(line));
    }

    std::array<std::size_t, ColumnCount> widths{};
    for (const TableRow& line : cells)
        for (std::size_t column = 0; column < ColumnCount; ++column)
            widths[column] = std::max(widths[column], DisplayWidth(line[column]));

    for (const TableRow& line : cells) {
        std::string text;
        for (std::size_t column = 0; column < ColumnCount; ++column) {
            if (!shown(column))
                continue;
            const std::string padding(widths[column] - DisplayWidth(line[column]), ' ');
            const bool last = column + 1 == ColumnCount;
            if (column != 0)
                text += "  ";
            if (TableColumns[column].rightAligned)
                text += padding + line[column];
            else
                text += last ? line[column] : line[column] + padding;
        }
        out << text << '\n';
    }
}

LibraryReportFormat LibraryReportFormatOf(const fs::path& file)
{
    const std::string extension = UpperAscii(file.extension().string());
    if (extension == ".JSON")
        return LibraryReportFormat::Json;
    if (extension == ".CSV")
        return LibraryReportFormat::Csv;
    throw Error("The report must end in .json or .csv: \"" + file.string() + "\".");
}

void WriteLibraryReport(const fs::path& file, const std::vector<LibrarySongReport>& rows, bool soundColumn)
{
    const std::string text = LibraryReportFormatOf(file) == LibraryReportFormat::Json ? jsonReport(rows, soundColumn)
                                                                                       : csvReport(rows, soundColumn);
    ReplacingFile out(file);
    out.write(text.data(), text.size());
    out.commit();
}

} // namespace tarnwell

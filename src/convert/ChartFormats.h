#pragma once
// The chart formats that songs come in, one row each: which file names are
// charts of the format, a probe of a file's bytes, the header facts that the
// planning of a song and the library need, and the reading into a song's
// conversion. Song planning and the library ask this table; no other place
// keeps a list of chart extensions. BMS (.bms, .bme, .bml) is the first row.
#include "convert/SongSamples.h"
#include "core/TextDetection.h"
#include "core/LogSink.h"
#include "formats/KeyMap.h"
#include "formats/OjnLayout.h"
#include "formats/OjnNotes.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwell {

// What a chart's header and channels tell without reading it into notes.
struct ChartHeaderFacts {
    // The chart's text as its bytes, for telling its encoding: whether it
    // begins with a byte-order mark, and every header value that holds other
    // than ASCII.
    bool byteOrderMark = false;
    std::vector<std::string> texts;
    // Song information as the chart's bytes write it.
    struct Written {
        std::string title, artist, subArtist, genre;
    } written;
    // Song information decoded to UTF-8 (DecodeHeaderFacts), in `encoding`.
    std::string encoding;
    std::string title, artist, subArtist, genre;
    int player = 1;     // 1 single play, 2 couple, 3 double play
    int difficulty = 0; // 1 (beginner) to 5 (insane); 0 when not given
    int playLevel = 0;
    int keyMode = 7;    // 5, 7, 10 or 14, from the keys its notes use
    int noteCount = 0;  // playable notes (a long note counts once)
    // Notes per key-map entry (0 to 8 player 1's keys, 9 to 17 player 2's),
    // a long note's start and end each counting one.
    std::array<int, 18> keyNotes{};
    // A file the chart names, as its bytes write it, and the line naming it.
    struct NamedFile {
        std::string text;
        std::int64_t line = 0;
    };
    NamedFile stageFile, banner; // the loading picture and the banner; empty text when none
    std::vector<NamedFile> samples; // every sample definition, in the chart's order
};

// One chart read for a song's conversion: read into the chart model and laid
// out as an OJN note section with the chart's own sample codes, what it sums
// up to, and its sample definitions by code.
struct ChartReading {
    OjnNoteLayout layout;
    ChartSummary summary;
    std::array<ChartSampleUses::Wav, ChartCodeCount> wav{};
};

struct ChartFormat {
    std::string_view name;                     // "BMS"
    std::vector<std::string_view> extensions;  // upper case, with the dot: ".BMS"
    // Whether `bytes` read as a chart of this format.
    bool (*probe)(std::string_view bytes);
    // The song information is left as written (DecodeHeaderFacts decodes it
    // once the song's text encoding is known).
    ChartHeaderFacts (*headerFacts)(const std::filesystem::path& name, std::string_view bytes);
    // Reads the chart for a song's conversion: from `bytes` when given (a
    // song inside an archive), else from the file at `path`. Throws
    // tarnwell::Error when the chart cannot be read.
    void (*read)(const std::string& path, const std::vector<std::uint8_t>* bytes, ChartReading& out,
                 const KeyMap& keyMap, const std::vector<int>& randomValues, LogSink& log);
};

// Every chart format, BMS first.
std::span<const ChartFormat> ChartFormats();
// The format whose extension `name` has (any letter case); nullptr for none.
const ChartFormat* ChartFormatOfName(const std::filesystem::path& name);
// Whether `name` is that of a chart of any format.
inline bool IsChartName(const std::filesystem::path& name) { return ChartFormatOfName(name) != nullptr; }
// The format a chart is read as: its name's, or BMS for a name of no format
// (a chart typed by hand may have any name).
const ChartFormat& ChartFormatForReading(const std::filesystem::path& name);

// The chart's text as the encoding detector takes it; it points into `facts`.
ChartHeaderText ChartHeaderTextOf(const ChartHeaderFacts& facts);
// Decodes the song information that `facts` holds as written from `encoding`
// (as DetectSongTextEncodings tells it) into its UTF-8 fields.
void DecodeHeaderFacts(ChartHeaderFacts& facts, const std::string& encoding);

// The text encodings of chart files given by their paths (a conversion's
// charts): detected from all of them together (or `chosen`, as
// DetectSongTextEncodings takes it), and each file's, by its path as given.
// A file that does not open is left out.
struct ChartFilesText {
    SongTextEncodings encodings;
    std::map<std::string, std::string> encodingOf;
};
ChartFilesText DetectChartFilesText(const std::vector<std::string>& paths, const std::string& chosen);

// "The <kind> \"<name>\" holds no BMS chart (.bms, .bme or .bml).": a
// folder or an archive without charts.
std::string NoSongChartText(const std::string& kind, const std::string& name);

// The leading integer of a text such as "12", "12+" or " 7 (insane)"; 0 when
// it starts with none.
int LeadingInteger(std::string_view text);

} // namespace tarnwell

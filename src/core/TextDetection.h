#pragma once
// Which encodings a song's texts are in: its charts' header values, the
// names its archive stores and the file names its #WAV lines write. Each text
// that is not UTF-8 is told here and nowhere else. The answers are iconv
// names for DecodeText: "UTF-8", "CP932" (Shift_JIS), "CP949" (EUC-KR), or
// what uchardet names when neither code page reads the text.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwell {

// Whether `byte` begins a two-byte character in CP932 (Shift_JIS): 81-9F
// and E0-FC.
inline bool IsCp932LeadByte(unsigned char byte)
{
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// One chart's text as its bytes.
struct ChartHeaderText {
    // The chart begins with a byte-order mark (UTF-8, or UTF-16 read as its
    // text in UTF-8): its text is UTF-8 whatever the rest of the song is in.
    bool byteOrderMark = false;
    std::vector<std::string_view> values; // every header value
    std::string_view title;               // the #TITLE value
};

// All the text a song gives, as its bytes.
struct SongText {
    std::vector<ChartHeaderText> charts;
    std::vector<std::string_view> fileNames{}; // stored names that are not UTF-8 (an archive's)
};

struct SongTextEncodings {
    // The charts' text: what the charts without a byte-order mark are read in.
    std::string text;
    bool chosen = false; // `text` is the user's choice, not detected
    // For each of SongText::charts: its encoding (`text`, or "UTF-8" for a
    // chart with a byte-order mark), and whether it decodes well: all its
    // text decodes in that encoding, the other code page does not read it
    // with fewer unlikely signs (see below), and its title holds no U+FFFD.
    // A chart that does not is left out of the song's title when others
    // decode well.
    std::vector<std::string> charts;
    std::vector<bool> decodesWell;
    std::string fileNames; // "UTF-8" when there are none, else "CP932" or "CP949"
};

// The encodings of everything `text` holds. `chosen`: the charts' text as
// the user chose it ("CP932", "CP949" or "UTF-8"), or empty to detect it
// from all the charts' header values together. Each chart that holds other
// than ASCII (and whose title holds no U+FFFD, unless none's is so) tells
// which encodings read it well:
// - with valid UTF-8, UTF-8 only (a chart with a byte-order mark is UTF-8
//   alone and tells nothing of the others);
// - otherwise a code page that decodes it strictly (an invalid or unmapped
//   sequence fails it; so does CP932's user-defined area, lead bytes F0 to
//   F9) and holds no more unlikely signs than the other one, when that
//   decodes it too: half-width katakana in a CP932 reading, characters
//   outside KS X 1001 (a lead or trail byte below A1) in a CP949 reading.
// The encoding that reads the most charts well is the song's, UTF-8 first;
// where CP932 and CP949 read as many, uchardet over all the text, and where
// that does not decide, CP932 (most charts are Japanese); where none reads
// any chart well, what uchardet tells, else CP932. Only ASCII: UTF-8.
// File names: the same rules over all of them together as one text, without
// UTF-8 (only names that are not UTF-8 are given): "CP932" or "CP949".
SongTextEncodings DetectSongTextEncodings(const SongText& text, std::string_view chosen = {});

// The encodings the user may choose for the charts' text, and their names
// on the screen and in the log.
struct TextEncodingChoice {
    const char* encoding; // for DecodeText and --chart-encoding
    const char* shown;
};
inline constexpr std::array<TextEncodingChoice, 3> ChartTextEncodingChoices{{
    {"CP932", "Shift_JIS"},
    {"CP949", "EUC-KR"},
    {"UTF-8", "UTF-8"},
}};

// The encoding that `typed` chooses for the charts' text (one of
// ChartTextEncodingChoices' encodings in any letter case), "" for "auto";
// nothing for any other text.
std::optional<std::string> ChartTextEncodingOf(std::string_view typed);

// The name an encoding is shown by: "Shift_JIS" for CP932, "EUC-KR" for
// CP949, any other as it is.
std::string TextEncodingShownName(const std::string& encoding);

// The log line that tells the charts' text: "  - Text: Shift_JIS, detected
// from 3 charts." or "  - Text: EUC-KR, as chosen.".
std::string ChartTextLogLine(const SongTextEncodings& found);

// The texts by which a chart's file text is matched against stored names:
// the text as written, and when it is not UTF-8 also decoded as CP932 and as
// CP949 (in that order), since charts written on Japanese and Korean systems
// name files in those.
std::vector<std::string> FileTextReadings(std::string_view text);

// Header text of a chart in `encoding`, as UTF-8 (undecodable bytes as "?";
// a UTF-8 byte-order mark dropped).
std::string ChartTextToUtf8(std::string_view bytes, const std::string& encoding);

} // namespace tarnwell

#pragma once
// Which encodings a song's texts are in: its charts' headers, the names its
// archive stores and the file names its #WAV lines write. Each text that is
// not UTF-8 is told here and nowhere else. The answers are iconv names for
// DecodeText: "UTF-8", "CP932" (Shift_JIS), "CP949" (EUC-KR), or what uchardet
// names otherwise.
#include <string>
#include <string_view>
#include <vector>

namespace tarnwell {

// All the text a song gives, as its bytes.
struct SongText {
    std::vector<std::string_view> charts;    // each chart's whole bytes
    std::vector<std::string_view> fileNames; // stored names that are not UTF-8 (an archive's)
};

struct SongTextEncodings {
    std::vector<std::string> charts; // one for each of SongText::charts
    std::string fileNames;           // "UTF-8" when there are none, else "CP932" or "CP949"
};

// The encodings of everything `text` holds:
// - a chart: "UTF-8" with a byte-order mark (a UTF-16 chart is read as its
//   text in UTF-8) or when its bytes are all ASCII;
//   otherwise what uchardet tells from its lines that hold other than ASCII
//   (Shift_JIS as "CP932", EUC-KR as "CP949"); "CP932" when it cannot tell,
//   since most charts without a byte-order mark are Japanese;
// - file names: the one of CP932 and CP949 that decodes all of them, else
//   the one uchardet tells from them all together (a single name is too short
//   to tell; an archive's names are mostly of one language), else, when
//   uchardet names another language, CP949 when the names read in CP932 hold
//   more half-width katakana than other characters (Korean in the common
//   syllables reads so), CP932 otherwise.
SongTextEncodings DetectSongTextEncodings(const SongText& text);

// One chart's encoding, as DetectSongTextEncodings tells it.
std::string DetectChartEncoding(std::string_view chartBytes);

// The texts by which a chart's file text is matched against stored names:
// the text as written, and when it is not UTF-8 also decoded as CP932 and as
// CP949 (in that order), since charts written on Japanese and Korean systems
// name files in those.
std::vector<std::string> FileTextReadings(std::string_view text);

// Header text of a chart in `encoding`, as UTF-8 (undecodable bytes as "?";
// a UTF-8 byte-order mark dropped).
std::string ChartTextToUtf8(std::string_view bytes, const std::string& encoding);

} // namespace tarnwell

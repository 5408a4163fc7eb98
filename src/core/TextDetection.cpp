#include "core/TextDetection.h"

#include "core/TextEncoding.h"

#include <uchardet.h>

#include <algorithm>
#include <memory>
#include <type_traits>

namespace tarnwell {

namespace {

constexpr std::string_view ReplacementCharacter = "\xEF\xBF\xBD"; // U+FFFD in UTF-8

std::string upperAscii(std::string_view text)
{
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// What uchardet tells of `text`, as an iconv name: "UTF-8" for ASCII too,
// "CP932", "CP949", another name iconv knows, or "" when it cannot tell.
std::string uchardetVerdict(std::string_view text)
{
    std::unique_ptr<std::remove_pointer_t<uchardet_t>, decltype(&uchardet_delete)> detector(uchardet_new(),
                                                                                              &uchardet_delete);
    if (!detector)
        return {};
    uchardet_handle_data(detector.get(), text.data(), text.size());
    uchardet_data_end(detector.get());
    const std::string name = upperAscii(uchardet_get_charset(detector.get()));
    if (name == "ASCII" || name == "UTF-8")
        return "UTF-8";
    if (name == "SHIFT_JIS" || name == "SJIS" || name == "CP932" || name == "WINDOWS-31J")
        return "CP932";
    if (name == "EUC-KR" || name == "UHC" || name == "CP949" || name == "ISO-2022-KR")
        return "CP949";
    if (name.empty() || !IsKnownTextEncoding(name))
        return {};
    return name;
}

// The encodings a text is read in, in the order in which they win a tie.
constexpr std::array<std::string_view, 3> ReadingNames{"UTF-8", "CP932", "CP949"};

// How a text reads in one of the three encodings.
struct Reading {
    bool decodes = false;   // strictly, every sequence
    std::size_t signs = 0;  // of an unlikely reading: CP932's half-width katakana, CP949's characters outside KS X 1001
};

// CP932: single bytes 00-7F and A1-DF (half-width katakana), lead bytes
// 81-9F and E0-FC; the user-defined area (leads F0-F9) holds no real text.
Reading readCp932(std::string_view text)
{
    Reading reading;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0xA1 && byte <= 0xDF)
            ++reading.signs;
        if (byte >= 0xF0 && byte <= 0xF9)
            return reading;
        i += IsCp932LeadByte(byte) ? 2 : 1;
    }
    reading.decodes = DecodeTextStrictly(text, "CP932").has_value();
    return reading;
}

// CP949: KS X 1001 (EUC-KR) has both bytes of a character from A1 up; the
// extended (UHC) characters have a lead or a trail byte below A1.
Reading readCp949(std::string_view text)
{
    Reading reading;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x81 || byte == 0xFF) {
            ++i;
            continue;
        }
        if (byte < 0xA1 || (i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA1))
            ++reading.signs;
        i += 2;
    }
    reading.decodes = DecodeTextStrictly(text, "CP949").has_value();
    return reading;
}

// One text (a chart's header values, or the names of an archive) read in
// each encoding.
struct TextReadings {
    std::string text;
    Reading utf8, cp932, cp949;

    explicit TextReadings(std::string joined, bool withUtf8)
        : text(std::move(joined))
    {
        utf8.decodes = withUtf8 && IsValidUtf8(text);
        cp932 = readCp932(text);
        cp949 = readCp949(text);
    }

    // Whether the text reads well in `encoding`: valid UTF-8 is UTF-8 and
    // nothing else; a code page must decode it, and with no more unlikely
    // signs than the other code page when that decodes it too.
    bool readsWell(std::string_view encoding) const
    {
        if (utf8.decodes)
            return encoding == "UTF-8";
        if (encoding == "UTF-8")
            return false;
        if (encoding == "CP932")
            return cp932.decodes && (!cp949.decodes || cp932.signs <= cp949.signs);
        if (encoding == "CP949")
            return cp949.decodes && (!cp932.decodes || cp949.signs <= cp932.signs);
        return DecodeTextStrictly(text, std::string(encoding)).has_value();
    }
};

// The encoding of texts that are not ASCII, by the rules of
// DetectSongTextEncodings: the one that most texts read well in.
std::string decide(const std::vector<const TextReadings*>& texts)
{
    // uchardet has long made up its mind by 256 KB of text.
    constexpr std::size_t EnoughText = std::size_t{1} << 18;
    const auto uchardetOverAll = [&] {
        std::string all;
        for (const TextReadings* t : texts) {
            if (all.size() >= EnoughText)
                break;
            all.append(std::string_view(t->text).substr(0, EnoughText - all.size()));
            all += '\n';
        }
        return uchardetVerdict(all);
    };
    std::array<std::size_t, 3> count{};
    for (const TextReadings* t : texts)
        for (std::size_t e = 0; e < ReadingNames.size(); ++e)
            count[e] += t->readsWell(ReadingNames[e]) ? 1 : 0;
    const std::size_t most = *std::max_element(count.begin(), count.end());
    if (most == 0) {
        const std::string verdict = uchardetOverAll();
        return verdict.empty() ? "CP932" : verdict;
    }
    if (count[0] == most)
        return "UTF-8";
    if (count[1] != count[2])
        return count[1] > count[2] ? "CP932" : "CP949";
    const std::string verdict = uchardetOverAll();
    return verdict == "CP949" ? "CP949" : "CP932";
}

std::string joined(const std::vector<std::string_view>& values)
{
    std::string text;
    for (const std::string_view value : values) {
        text.append(value);
        text += '\n';
    }
    return text;
}

// Whether all of `text` decodes in `encoding` by the rules of the detector.
bool decodesIn(std::string_view text, const std::string& encoding)
{
    if (encoding == "UTF-8")
        return IsValidUtf8(text);
    if (encoding == "CP932")
        return readCp932(text).decodes;
    return DecodeTextStrictly(text, encoding).has_value();
}

// A title that some tool already broke holds U+FFFD (as UTF-8 bytes, the
// form such a tool saves it in), or decodes to it.
bool titleDecodesWell(std::string_view title, const std::string& encoding)
{
    if (title.find(ReplacementCharacter) != std::string_view::npos || !decodesIn(title, encoding))
        return false;
    const std::optional<std::string> decoded = DecodeTextStrictly(title, encoding);
    return decoded && decoded->find(ReplacementCharacter) == std::string::npos;
}

std::string fileNamesEncoding(const std::vector<std::string_view>& names)
{
    if (names.empty())
        return "UTF-8";
    // Each name alone is too short to tell; an archive's names are mostly of one language.
    const TextReadings all(joined(names), false);
    const std::string verdict = decide({&all});
    return verdict == "CP949" ? "CP949" : "CP932";
}

} // namespace

SongTextEncodings DetectSongTextEncodings(const SongText& text, std::string_view chosen)
{
    SongTextEncodings found;
    std::vector<TextReadings> readings;
    readings.reserve(text.charts.size());
    for (const ChartHeaderText& chart : text.charts)
        readings.emplace_back(chart.byteOrderMark ? std::string() : joined(chart.values), true);

    if (!chosen.empty()) {
        found.text = std::string(chosen);
        found.chosen = true;
    } else {
        // The charts that tell: not ASCII, with a title that reads in some
        // encoding and holds no U+FFFD (unless no chart's does).
        std::vector<const TextReadings*> telling, tellingWithBadTitles;
        for (std::size_t i = 0; i < text.charts.size(); ++i) {
            const ChartHeaderText& chart = text.charts[i];
            if (chart.byteOrderMark || isAscii(readings[i].text))
                continue;
            const bool titleReads = std::any_of(ReadingNames.begin(), ReadingNames.end(), [&](std::string_view e) {
                return titleDecodesWell(chart.title, std::string(e));
            });
            (titleReads ? telling : tellingWithBadTitles).push_back(&readings[i]);
        }
        if (telling.empty())
            telling = std::move(tellingWithBadTitles);
        found.text = telling.empty() ? "UTF-8" : decide(telling);
    }

    for (std::size_t i = 0; i < text.charts.size(); ++i) {
        const ChartHeaderText& chart = text.charts[i];
        const std::string encoding = chart.byteOrderMark ? std::string("UTF-8") : found.text;
        found.charts.push_back(encoding);
        const TextReadings& reading = readings[i];
        const bool textReadsWell =
            chart.byteOrderMark
                ? std::all_of(chart.values.begin(), chart.values.end(), [](std::string_view v) { return IsValidUtf8(v); })
                : isAscii(reading.text) || reading.readsWell(encoding);
        found.decodesWell.push_back(textReadsWell && titleDecodesWell(chart.title, encoding));
    }
    found.fileNames = fileNamesEncoding(text.fileNames);
    return found;
}

std::optional<std::string> ChartTextEncodingOf(std::string_view typed)
{
    const std::string upper = upperAscii(typed);
    if (upper == "AUTO")
        return std::string();
    for (const TextEncodingChoice& choice : ChartTextEncodingChoices)
        if (upper == choice.encoding)
            return std::string(choice.encoding);
    return std::nullopt;
}

std::string TextEncodingShownName(const std::string& encoding)
{
    for (const TextEncodingChoice& choice : ChartTextEncodingChoices)
        if (encoding == choice.encoding)
            return choice.shown;
    return encoding;
}

std::string ChartTextLogLine(const SongTextEncodings& found)
{
    const std::string name = TextEncodingShownName(found.text);
    if (found.chosen)
        return "  - Text: " + name + ", as chosen.";
    const std::size_t n = found.charts.size();
    return "  - Text: " + name + ", detected from " + std::to_string(n) + (n == 1 ? " chart." : " charts.");
}

std::vector<std::string> FileTextReadings(std::string_view text)
{
    std::vector<std::string> readings{std::string(text)};
    if (!IsValidUtf8(text))
        for (const char* encoding : {"CP932", "CP949"})
            readings.push_back(DecodeText(text, encoding));
    return readings;
}

std::string ChartTextToUtf8(std::string_view bytes, const std::string& encoding)
{
    if (encoding == "UTF-8")
        return DecodeText(bytes.substr(Utf8ByteOrderMarkLength(bytes)), "UTF-8");
    return DecodeText(bytes, encoding);
}

} // namespace tarnwell

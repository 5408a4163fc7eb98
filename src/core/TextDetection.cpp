#include "core/TextDetection.h"

#include "core/TextEncoding.h"

#include <uchardet.h>

#include <algorithm>
#include <memory>
#include <type_traits>

namespace tarnwell {

namespace {

std::string upperAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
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

std::string fileNamesEncoding(const std::vector<std::string_view>& names)
{
    if (names.empty())
        return "UTF-8";
    std::string all;
    for (const auto name : names) {
        all.append(name);
        all += '\n';
    }
    // Windows names hold no "?", so each one more in the decoded names is a
    // byte sequence that did not decode.
    const auto questionMarks = std::ranges::count(all, '?');
    const std::string asJapanese = DecodeText(all, "CP932");
    const bool japanese = std::ranges::count(asJapanese, '?') == questionMarks;
    const bool korean = std::ranges::count(DecodeText(all, "CP949"), '?') == questionMarks;
    if (japanese != korean)
        return japanese ? "CP932" : "CP949";
    const std::string verdict = DetectChartEncoding(all);
    if (verdict == "CP932" || verdict == "CP949")
        return verdict;
    // uchardet took the names for another language. Korean in the common
    // syllables (both bytes 0xA1 and up) reads in CP932 as half-width
    // katakana, which Japanese names seldom hold much of.
    std::size_t halfWidthKana = 0; // U+FF61..U+FF9F: EF BD A1..EF BE 9F
    std::size_t otherCharacters = 0;
    for (std::size_t i = 0; i < asJapanese.size(); ++i) {
        const auto byte = static_cast<unsigned char>(asJapanese[i]);
        if (byte < 0x80 || (byte & 0xC0) == 0x80)
            continue;
        const std::string_view character = std::string_view(asJapanese).substr(i, 3);
        if (character >= "\xEF\xBD\xA1" && character <= "\xEF\xBE\x9F")
            ++halfWidthKana;
        else
            ++otherCharacters;
    }
    return halfWidthKana > otherCharacters ? "CP949" : "CP932";
}

} // namespace

std::string DetectChartEncoding(std::string_view chartBytes)
{
    // A UTF-16 chart is read as its text in UTF-8.
    if (Utf8ByteOrderMarkLength(chartBytes) > 0 || HasUtf16ByteOrderMark(chartBytes))
        return "UTF-8";
    // Only the lines that hold other than ASCII tell anything: fed alone, the
    // few words of a title are not drowned in channel lines.
    // uchardet has long made up its mind by 256 KB of such lines: what follows
    // (in random bytes, all of them) is not fed to it.
    constexpr std::size_t EnoughText = std::size_t{1} << 18;
    std::string text;
    for (std::size_t start = 0; start < chartBytes.size() && text.size() < EnoughText;) {
        std::size_t end = chartBytes.find('\n', start);
        if (end == std::string_view::npos)
            end = chartBytes.size();
        const std::string_view line = chartBytes.substr(start, end - start);
        if (std::any_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
            text.append(line.substr(0, EnoughText - text.size()));
            text += '\n';
        }
        start = end + 1;
    }
    if (text.empty())
        return "UTF-8";
    const std::string verdict = uchardetVerdict(text);
    return verdict.empty() ? "CP932" : verdict;
}

SongTextEncodings DetectSongTextEncodings(const SongText& text)
{
    SongTextEncodings encodings;
    for (const std::string_view chart : text.charts)
        encodings.charts.push_back(DetectChartEncoding(chart));
    encodings.fileNames = fileNamesEncoding(text.fileNames);
    return encodings;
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

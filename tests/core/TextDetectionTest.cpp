// The one detector of a song's text encodings: short real-world titles and
// artists in Shift_JIS (CP932), EUC-KR (CP949) and UTF-8, songs whose charts
// disagree, the user's choice, and an archive's stored names.
#include "core/TextDetection.h"
#include "core/TextEncoding.h"

#include "support/CaseName.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwell {
namespace {

std::string encoded(const std::string& utf8, const std::string& encoding)
{
    if (encoding == "UTF-8")
        return utf8;
    const EncodedText text = EncodeText(utf8, encoding, 1000);
    EXPECT_FALSE(text.replaced) << utf8 << " in " << encoding;
    return text.bytes;
}

// A chart's header values as song planning hands them over: only those that
// hold other than ASCII.
struct Chart {
    std::string title = "Song";
    std::string artist;
    bool byteOrderMark = false;

    ChartHeaderText text() const
    {
        ChartHeaderText chart;
        chart.byteOrderMark = byteOrderMark;
        chart.title = title;
        for (const std::string* value : {&title, &artist})
            for (const char c : *value)
                if (static_cast<unsigned char>(c) >= 0x80) {
                    chart.values.push_back(*value);
                    break;
                }
        return chart;
    }
};

Chart chartOf(std::string title, std::string artist = {}, bool byteOrderMark = false)
{
    Chart chart;
    chart.title = std::move(title);
    chart.artist = std::move(artist);
    chart.byteOrderMark = byteOrderMark;
    return chart;
}

SongTextEncodings detect(const std::vector<Chart>& charts, std::string_view chosen = {})
{
    SongText text;
    for (const Chart& chart : charts)
        text.charts.push_back(chart.text());
    return DetectSongTextEncodings(text, chosen);
}

// One short text of a chart, 2 to 40 bytes in its encoding, and the
// encoding it must be read in.
struct ShortText {
    const char* name;
    const char* utf8;
    const char* encoding; // the chart's
    bool asArtist = false; // else the title
};

void PrintTo(const ShortText& c, std::ostream* out) { *out << c.name; }

class ShortTexts : public testing::TestWithParam<ShortText> {};

TEST_P(ShortTexts, AreReadInTheirEncoding)
{
    const ShortText& c = GetParam();
    const std::string bytes = encoded(c.utf8, c.encoding);
    ASSERT_GE(bytes.size(), 2u);
    ASSERT_LE(bytes.size(), 40u);
    Chart chart;
    (c.asArtist ? chart.artist : chart.title) = bytes;
    const SongTextEncodings found = detect({chart});
    EXPECT_EQ(found.text, c.encoding);
    EXPECT_EQ(found.charts, std::vector<std::string>{c.encoding});
    EXPECT_EQ(found.decodesWell, std::vector<bool>{true});
    EXPECT_EQ(ChartTextToUtf8(bytes, found.text), c.utf8);
    EXPECT_FALSE(found.chosen);
    EXPECT_EQ(ChartTextLogLine(found), "  - Text: " + TextEncodingShownName(c.encoding) + ", detected from 1 chart.");
}

const ShortText shortTexts[] = {
    // The two that came out wrong: four hiragana in Shift_JIS (8 bytes) as an
    // artist, two Hanja in EUC-KR (4 bytes, lead byte F0) as a title.
    {"FourHiraganaArtistInShiftJis", "ななひら", "CP932", true},
    {"TwoHanjaTitleInEucKr", "凋落", "CP949"},
    // Japanese: kana, kanji, full-width forms, ASCII around them.
    {"OneKanji", "鬼", "CP932"},
    {"TwoKanji", "東方", "CP932"},
    {"FourKanji", "風林火山", "CP932"},
    {"KanjiAndKatakana", "初音ミク", "CP932", true},
    {"KatakanaWhoseTrailByteIsABackslash", "ソング", "CP932"},
    {"FullWidthLatin", "Ｂｅａｔ", "CP932"},
    {"KanjiInBracketsWithAscii", "【東方】Bad Apple!!", "CP932"},
    {"HiraganaWithAscii", "Sakura さくら (Remix)", "CP932"},
    {"LongHiraganaTitle", "あいのうたをきかせてください", "CP932"},
    {"KanjiWithFullWidthDigits", "第２楽章", "CP932"},
    {"HalfWidthKatakanaWithKanji", "ﾃｸﾉ音楽", "CP932"},
    // Korean: Hangul, Hanja, full-width forms, extended (UHC) syllables.
    {"OneHanja", "光", "CP949"},
    {"HanjaThatReadsAsKanjiAndKatakana", "運命", "CP949"},
    {"TwoHangulSyllables", "사랑", "CP949"},
    {"HangulThatReadsAsHalfWidthKatakana", "봄날", "CP949"},
    {"HangulGreeting", "안녕하세요", "CP949", true},
    {"TwoHanjaWithLeadByteF4", "天國", "CP949"},
    {"HangulWithAscii", "Love 사랑 (feat. 하늘)", "CP949"},
    {"FullWidthLatinInEucKr", "Ｂｅａｔ", "CP949"},
    {"HangulAndHanja", "춘향傳", "CP949"},
    {"ExtendedHangulSyllable", "똠방각하", "CP949"},
    // UTF-8.
    {"HiraganaInUtf8", "ななひら", "UTF-8", true},
    {"HangulInUtf8", "사랑", "UTF-8"},
    {"KanjiInUtf8", "東方", "UTF-8"},
    {"AccentedLatinInUtf8", "Café", "UTF-8"},
    // Plain ASCII reads the same in all of them: UTF-8.
    {"Ascii", "Plain Title", "UTF-8"},
};

INSTANTIATE_TEST_SUITE_P(TextDetection, ShortTexts, testing::ValuesIn(shortTexts), test::CaseName());

// Every chart of the song at once: a few bytes of one chart are told by the
// others' text.
TEST(TextDetection, AllTheChartsOfASongTellTogether)
{
    // Two hiragana (4 bytes) alone could be either; the other chart's kanji cannot.
    Chart little = chartOf("Song", encoded("ひら", "CP932"));
    Chart more = chartOf(encoded("東方の歌", "CP932"), encoded("ななひら", "CP932"));
    SongTextEncodings found = detect({little, more});
    EXPECT_EQ(found.text, "CP932");
    EXPECT_EQ(found.charts, (std::vector<std::string>{"CP932", "CP932"}));
    EXPECT_EQ(found.decodesWell, (std::vector<bool>{true, true}));
    EXPECT_EQ(ChartTextLogLine(found), "  - Text: Shift_JIS, detected from 2 charts.");

    // Charts of ASCII only say nothing; a chart with a byte-order mark is UTF-8 alone.
    Chart ascii = chartOf("Song [Hyper]", "Someone");
    Chart marked = chartOf("\xEF\xBB\xBF" + encoded("사랑", "UTF-8"), "", true);
    Chart korean = chartOf(encoded("사랑", "CP949"));
    found = detect({ascii, marked, korean});
    EXPECT_EQ(found.text, "CP949");
    EXPECT_EQ(found.charts, (std::vector<std::string>{"CP949", "UTF-8", "CP949"}));
    EXPECT_EQ(found.decodesWell, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(detect({ascii, marked}).text, "UTF-8");
    EXPECT_EQ(detect({ascii}).text, "UTF-8");
    EXPECT_EQ(ChartTextLogLine(detect({ascii, ascii, ascii})), "  - Text: UTF-8, detected from 3 charts.");
    EXPECT_EQ(detect({}).text, "UTF-8");
}

// A chart whose title holds U+FFFD (a tool already broke it) or whose text
// does not decode as its siblings' do neither decides the song's encoding
// nor counts as decoding well.
TEST(TextDetection, ChartsThatDecodeWorseDoNotDecide)
{
    const Chart japanese = chartOf(encoded("夜明けの歌", "CP932"), encoded("ななひら", "CP932"));
    // Re-saved as UTF-8 by a tool that could not read it: valid UTF-8, title "??の歌".
    const Chart broken = chartOf("\xEF\xBF\xBD\xEF\xBF\xBD" + encoded("の歌", "UTF-8"));
    SongTextEncodings found = detect({japanese, broken, japanese});
    EXPECT_EQ(found.text, "CP932");
    EXPECT_EQ(found.decodesWell, (std::vector<bool>{true, false, true}));
    found = detect({broken, japanese});
    EXPECT_EQ(found.text, "CP932");
    EXPECT_EQ(found.decodesWell, (std::vector<bool>{false, true}));
    EXPECT_EQ(detect({broken}).text, "UTF-8"); // no other chart tells

    // One chart of three in another code page: the two that agree decide.
    const Chart korean = chartOf(encoded("사랑의 노래", "CP949"));
    found = detect({japanese, korean, japanese});
    EXPECT_EQ(found.text, "CP932");
    EXPECT_EQ(found.decodesWell, (std::vector<bool>{true, false, true}));
    found = detect({korean, japanese, korean});
    EXPECT_EQ(found.text, "CP949");
    EXPECT_EQ(found.decodesWell, (std::vector<bool>{true, false, true}));

    // CP932's user-defined area (lead bytes F0 to F9) is no text, though iconv maps it.
    const std::string userDefined = "\xF0\x40\xF9\xFC";
    EXPECT_TRUE(DecodeTextStrictly(userDefined, "CP932").has_value());
    EXPECT_EQ(detect({chartOf(userDefined)}).decodesWell, std::vector<bool>{false});
    EXPECT_EQ(detect({chartOf(userDefined)}, "CP932").decodesWell, std::vector<bool>{false});
}

// The user's choice is taken as it is; the charts that do not decode in it
// say so.
TEST(TextDetection, AChosenEncodingIsTaken)
{
    const Chart japanese = chartOf(encoded("東方", "CP932"));
    const Chart korean = chartOf(encoded("사랑", "CP949"));
    const SongTextEncodings found = detect({japanese, korean}, "CP949");
    EXPECT_TRUE(found.chosen);
    EXPECT_EQ(found.text, "CP949");
    EXPECT_EQ(found.charts, (std::vector<std::string>{"CP949", "CP949"}));
    EXPECT_EQ(found.decodesWell, (std::vector<bool>{false, true}));
    EXPECT_EQ(ChartTextLogLine(found), "  - Text: EUC-KR, as chosen.");
    EXPECT_EQ(ChartTextLogLine(detect({japanese}, "UTF-8")), "  - Text: UTF-8, as chosen.");
}

TEST(TextDetection, ChoicesAndTheirNames)
{
    EXPECT_EQ(ChartTextEncodingOf("auto"), "");
    EXPECT_EQ(ChartTextEncodingOf("Auto"), "");
    EXPECT_EQ(ChartTextEncodingOf("CP932"), "CP932");
    EXPECT_EQ(ChartTextEncodingOf("cp949"), "CP949");
    EXPECT_EQ(ChartTextEncodingOf("utf-8"), "UTF-8");
    for (const char* typed : {"", "Shift_JIS", "EUC-KR", "UTF8", "latin1", "CP932 "})
        EXPECT_FALSE(ChartTextEncodingOf(typed).has_value()) << typed;
    EXPECT_EQ(TextEncodingShownName("CP932"), "Shift_JIS");
    EXPECT_EQ(TextEncodingShownName("CP949"), "EUC-KR");
    EXPECT_EQ(TextEncodingShownName("UTF-8"), "UTF-8");
    EXPECT_EQ(TextEncodingShownName("WINDOWS-1252"), "WINDOWS-1252");
}

// An archive's stored names, all of them together, by the same rules.
TEST(TextDetection, StoredNamesTellTogether)
{
    const auto namesIn = [](const char* encoding, std::vector<std::string> names) {
        for (auto& name : names)
            name = encoded(name, encoding);
        return names;
    };
    const struct {
        const char* encoding;
        std::vector<std::string> names;
    } cases[] = {
        {"CP932", namesIn("CP932", {"ドラム.wav", "キック.ogg"})},
        {"CP932", namesIn("CP932", {"キック.ogg"})}, // decodes in both code pages
        {"CP932", namesIn("CP932", {"ひかり/曲名.bms", "ひかり/さくら.wav"})},
        {"CP949", namesIn("CP949", {"노래/채보.bms", "노래/드럼.wav"})},
        {"CP949", namesIn("CP949", {"바다/하늘.bms", "바다/하늘.ogg"})}, // reads as half-width katakana in CP932
    };
    for (const auto& c : cases) {
        std::vector<std::string_view> names(c.names.begin(), c.names.end());
        EXPECT_EQ(DetectSongTextEncodings({.charts = {}, .fileNames = names}).fileNames, c.encoding) << c.names[0];
    }
    EXPECT_EQ(DetectSongTextEncodings({}).fileNames, "UTF-8");
}

TEST(TextDetection, FileTextReadings)
{
    EXPECT_EQ(FileTextReadings("kick.wav"), std::vector<std::string>{"kick.wav"});
    // 太鼓.ogg in CP932: itself, as CP932 and as CP949 reads it.
    const std::string taiko = "\x91\xBE\x8C\xDB.ogg";
    const std::vector<std::string> readings = FileTextReadings(taiko);
    ASSERT_EQ(readings.size(), 3u);
    EXPECT_EQ(readings[0], taiko);
    EXPECT_EQ(readings[1], "\xE5\xA4\xAA\xE9\xBC\x93.ogg");
    EXPECT_EQ(readings[2], DecodeText(taiko, "CP949"));
    EXPECT_EQ(ChartTextToUtf8("\xEF\xBB\xBF" "abc", "UTF-8"), "abc");
}

} // namespace
} // namespace tarnwell

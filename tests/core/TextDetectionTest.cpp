#include "core/TextDetection.h"
#include "core/TextEncoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwell {
namespace {

// A real header's worth of text in each encoding, as charts hold it.
const std::string japanese = "\xE5\x87\x8B\xE8\x8A\xB1\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88"
                             "\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";
const std::string korean = "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xED\x85\x8C\xEC\x8A\xA4\xED\x8A\xB8 "
                           "\xEB\x85\xB8\xEB\x9E\x98 \xEC\xA0\x9C\xEB\xAA\xA9\xEC\x9E\x85\xEB\x8B\x88\xEB\x8B\xA4";

std::string chartOf(const std::string& title, const std::string& artist)
{
    return "*---- HEADER\n#PLAYER 1\n#TITLE " + title + "\n#ARTIST " + artist + "\n#BPM 150\n#00111:01\n";
}

TEST(TextDetection, DetectsTheChartsEncoding)
{
    const std::string sjis = EncodeText(japanese, "CP932", 1000).bytes;
    const std::string euckr = EncodeText(korean, "CP949", 1000).bytes;
    EXPECT_EQ(DetectChartEncoding(chartOf(sjis, sjis)), "CP932");
    EXPECT_EQ(DetectChartEncoding(chartOf(euckr, euckr)), "CP949");
    EXPECT_EQ(DetectChartEncoding(chartOf(japanese, korean)), "UTF-8");
    EXPECT_EQ(DetectChartEncoding("\xEF\xBB\xBF" + chartOf("plain", "ascii")), "UTF-8");
    EXPECT_EQ(DetectChartEncoding(chartOf("plain", "ascii")), "UTF-8");
    EXPECT_EQ(ChartTextToUtf8(sjis, "CP932"), japanese);
    EXPECT_EQ(ChartTextToUtf8(euckr, "CP949"), korean);
    EXPECT_EQ(ChartTextToUtf8("\xEF\xBB\xBF" + japanese, "UTF-8"), japanese);
}

// All of a song's text at once: each chart keeps its own verdict, and the
// stored file names get one for them all.
TEST(TextDetection, OneCallForAllTheTextOfASong)
{
    const std::string sjisChart = chartOf(EncodeText(japanese, "CP932", 1000).bytes, "x");
    const std::string koreanChart = chartOf(EncodeText(korean, "CP949", 1000).bytes, "x");
    const std::string plainChart = chartOf("plain", "ascii");
    // "ドラム.wav" and "キック.ogg" in CP932 do not decode in CP949.
    const std::string drum = EncodeText("\xE3\x83\x89\xE3\x83\xA9\xE3\x83\xA0.wav", "CP932", 100).bytes;
    const std::string kick = EncodeText("\xE3\x82\xAD\xE3\x83\x83\xE3\x82\xAF.ogg", "CP932", 100).bytes;
    const SongTextEncodings found =
        DetectSongTextEncodings({.charts = {sjisChart, koreanChart, plainChart}, .fileNames = {drum, kick}});
    EXPECT_EQ(found.charts, (std::vector<std::string>{"CP932", "CP949", "UTF-8"}));
    EXPECT_EQ(found.fileNames, "CP932");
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
}

} // namespace
} // namespace tarnwell

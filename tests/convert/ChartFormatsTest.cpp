#include "convert/ChartFormats.h"

#include "core/LogSink.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwell {
namespace {

TEST(ChartFormats, NamesOfChartsByTheirExtension)
{
    const struct {
        const char* name;
        bool chart;
    } cases[] = {{"a.bms", true},  {"B.BME", true},     {"c.Bml", true},   {"dir/d.bms", true},
                 {"e.bmson", false}, {"f.bms.txt", false}, {"bms", false}, {".bmx", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(IsChartName(c.name), c.chart) << c.name;
        if (c.chart) {
            EXPECT_EQ(ChartFormatOfName(c.name)->name, "BMS") << c.name;
        }
    }
    // A chart typed by hand under another name is still read, as BMS.
    EXPECT_EQ(ChartFormatForReading("chart.txt").name, "BMS");
    EXPECT_EQ(ChartFormats().front().name, "BMS");
    EXPECT_EQ(NoSongChartText("archive", "Pack.zip"), "The archive \"Pack.zip\" holds no BMS chart (.bms, .bme or .bml).");
}

TEST(ChartFormats, LeadingInteger)
{
    EXPECT_EQ(LeadingInteger("12"), 12);
    EXPECT_EQ(LeadingInteger(" 7+"), 7);
    EXPECT_EQ(LeadingInteger("?"), 0);
}

// What the planning learns of a BMS chart without reading its notes.
TEST(ChartFormats, BmsHeaderFacts)
{
    const std::string chart = "#PLAYER 1\n#TITLE Song [X]\n#ARTIST Someone\n#SUBARTIST obj: Maker\n#GENRE Rock\n"
                              "#PLAYLEVEL 11+\n#DIFFICULTY 4\n#STAGEFILE stage.png\n#LNOBJ ZZ\n"
                              "#WAV01 kick.wav\n#WAV02 sub\\snare.ogg\n"
                              "#00111:0101\n"     // two notes on key 1
                              "#00112:01ZZ\n"     // a note ended by #LNOBJ: one note
                              "#00151:0101\n"     // one long note of channel 51
                              "#00121:01\n";      // player 2: double play, 14 keys
    const ChartFormat& bms = ChartFormats().front();
    ASSERT_TRUE(bms.probe(chart));
    ChartHeaderFacts facts = bms.headerFacts("song.bme", chart);
    EXPECT_EQ(facts.written.title, "Song [X]");
    EXPECT_TRUE(facts.texts.empty()); // every header value is ASCII
    DecodeHeaderFacts(facts, "UTF-8");
    EXPECT_EQ(facts.title, "Song [X]");
    EXPECT_EQ(facts.artist, "Someone");
    EXPECT_EQ(facts.subArtist, "obj: Maker");
    EXPECT_EQ(facts.genre, "Rock");
    EXPECT_EQ(facts.playLevel, 11);
    EXPECT_EQ(facts.difficulty, 4);
    EXPECT_EQ(facts.player, 3);
    EXPECT_EQ(facts.keyMode, 14);
    EXPECT_EQ(facts.noteCount, 5);
    EXPECT_EQ(facts.stageFile.text, "stage.png");
    EXPECT_EQ(facts.stageFile.line, 8);
    ASSERT_EQ(facts.samples.size(), 2u);
    EXPECT_EQ(facts.samples[1].text, "sub\\snare.ogg");
    EXPECT_EQ(facts.samples[1].line, 11);
    // A .bms chart that uses no key 6 or 7 is a 5-key chart.
    EXPECT_EQ(bms.headerFacts("song.bms", "#00111:01\n").keyMode, 5);
}

} // namespace
} // namespace tarnwell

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
                              "#00121:01\n";      // player 2 too: double play of 5 keys a side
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
    EXPECT_EQ(facts.keyMode, 10);
    EXPECT_EQ(facts.noteCount, 5);
    EXPECT_EQ(facts.stageFile.text, "stage.png");
    EXPECT_EQ(facts.stageFile.line, 8);
    ASSERT_EQ(facts.samples.size(), 2u);
    EXPECT_EQ(facts.samples[1].text, "sub\\snare.ogg");
    EXPECT_EQ(facts.samples[1].line, 11);
}

// A chart's key count is the keys its notes use, whatever its extension or
// #PLAYER say: the planning keeps 5-key charts out of a 7-key song by it.
TEST(ChartFormats, KeyCountComesFromTheKeysTheNotesUse)
{
    const struct {
        const char* name;
        const char* file;
        std::string chart;
        int keyMode;
        int player;
    } cases[] = {
        {"bml with notes on 11 to 16 only", "easy.bml",
         "#PLAYER 1\n#00111:01\n#00112:01\n#00113:01\n#00114:01\n#00115:01\n#00116:01\n", 5, 1},
        {"bme with no notes of keys 6 and 7", "normal.bme", "#00111:0101\n#00155:0101\n", 5, 1},
        {"bms with key 6", "hyper.bms", "#00111:01\n#00118:01\n", 7, 1},
        {"a long note on key 7 alone", "lone.bms", "#00159:0101\n", 7, 1},
        {"lines of key 7 without objects", "empty7.bme", "#00111:01\n#00119:00\n#00159:0000\n", 5, 1},
        {"an #LNOBJ end on key 6 is no note of its own", "lnobj.bme", "#LNOBJ ZZ\n#00111:01\n#00118:ZZ\n", 5, 1},
        {"the second player's side alone", "p2.bme", "#00121:01\n#00128:01\n", 7, 1},
        {"#PLAYER 3 with one side's notes", "dp.bme", "#PLAYER 3\n#00111:01\n#00119:01\n", 7, 3},
        {"both sides, key 7 on one", "both.bms", "#00111:01\n#00129:01\n", 14, 3},
        {"both sides under #PLAYER 2", "couple.bme", "#PLAYER 2\n#00111:01\n#00161:0101\n", 10, 2},
    };
    const ChartFormat& bms = ChartFormats().front();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ChartHeaderFacts facts = bms.headerFacts(c.file, c.chart);
        EXPECT_EQ(facts.keyMode, c.keyMode);
        EXPECT_EQ(facts.player, c.player);
    }
}

} // namespace
} // namespace tarnwell

// The faithful reading of a BMS chart into the chart model: exact places, no
// grid, long notes paired per channel, lines about keys kept with their key.
#include "translate/ReadBmsChart.h"

#include "core/Error.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwell {
namespace {

ChartPosition at(std::int32_t measure, std::uint64_t num, std::uint64_t den)
{
    return ChartPosition::Reduced(measure, num, den);
}

std::string slots(int count, int index, const std::string& code)
{
    std::string data(2 * static_cast<std::size_t>(count), '0');
    data.replace(2 * static_cast<std::size_t>(index), 2, code);
    return data;
}

TEST(ReadBmsChart, FillsTheModelWithExactPlaces)
{
    const std::string chart = "#TITLE Song\n#BPM 150\n#WAV01 a.ogg\n#WAV02 b.ogg\n#BPM01 90.5\n#STOP01 96\n#LNOBJ ZZ\n"
                              "#00102:0.75\n"
                              "#00103:0078\n"
                              "#00108:" + slots(193, 5, "01") + "\n"   // 5/193: no grid in the model
                              "#00109:0001\n"
                              "#00101:0102\n"
                              "#00151:01000001\n"                      // a long note of key 1
                              "#00112:0200ZZ00\n"                      // an #LNOBJ long note of key 2
                              "#00129:01\n"                            // player 2's key 9
                              "#00166:01\n";                           // a long note that nothing ends
    const BmsChartReading reading = ReadBmsChart(std::string_view(chart), {});
    const Chart& model = reading.chart;
    EXPECT_EQ(model.startTempo, 150.0);
    EXPECT_EQ(model.lastMeasure, 1);
    EXPECT_EQ(model.measureLength(1), 0.75);
    ASSERT_EQ(model.tempoChanges.size(), 2u);
    EXPECT_EQ(model.tempoChanges[0].position, at(1, 1, 2));
    EXPECT_EQ(model.tempoChanges[0].bpm, 120.0);
    EXPECT_EQ(model.tempoChanges[1].position, at(1, 5, 193));
    EXPECT_EQ(model.tempoChanges[1].bpm, double(90.5f));
    ASSERT_EQ(model.stops.size(), 1u);
    EXPECT_EQ(model.stops[0].position, at(1, 1, 2));
    EXPECT_EQ(model.stops[0].units, 96.0);

    ASSERT_EQ(model.notes.size(), 6u);
    const ChartNote& background = model.notes[0];
    EXPECT_FALSE(background.lane);
    EXPECT_EQ(background.sample, 1);
    const ChartNote& longNote = model.notes[2];
    EXPECT_EQ(longNote.lane, (ChartLane{1, 0}));
    EXPECT_EQ(longNote.position, at(1, 0, 1));
    EXPECT_EQ(longNote.end, at(1, 3, 4));
    EXPECT_FALSE(longNote.endIsMark);
    const ChartNote& marked = model.notes[3];
    EXPECT_EQ(marked.lane, (ChartLane{1, 1}));
    EXPECT_EQ(marked.sample, 2);
    EXPECT_EQ(marked.end, at(1, 1, 2));
    EXPECT_TRUE(marked.endIsMark);
    EXPECT_EQ(model.notes[4].lane, (ChartLane{2, 8}));
    EXPECT_FALSE(model.notes[5].isLong());

    ASSERT_EQ(reading.keyLog.size(), 1u);
    EXPECT_EQ(reading.keyLog[0].lane, (ChartLane{2, 5}));
    EXPECT_EQ(reading.keyLog[0].line.lineNumber, 16);
    EXPECT_EQ(reading.keyLines[(ChartLane{1, 0}).index()], 1);
    EXPECT_EQ(reading.keyLines[(ChartLane{2, 8}).index()], 1);
    ASSERT_NE(model.headerValue("TITLE"), nullptr);
    EXPECT_EQ(model.headerValue("TITLE")->value.bytes, "Song");
    ASSERT_EQ(model.samples.size(), 2u);
    EXPECT_EQ(model.samples[1].file.bytes, "b.ogg");
}

TEST(ReadBmsChart, ChartWithBaseTempoZeroKeepsTheLinesLoggedBeforeIt)
{
    BmsChartReading reading;
    EXPECT_THROW(ReadBmsChart(BmsDocument::FromBytes("#RANDOM 2\n#BPM 0\n#00111:01\n"), {}, reading), Error);
    ASSERT_EQ(reading.log.size(), 1u);
    EXPECT_EQ(reading.log[0].text, "#RANDOM at line 1 took 1 of 2.");
}

// No "#BPM " line, or one without a value (also where the chosen #RANDOM
// branch leaves it out): 130, as BMS players assume, with a warning.
TEST(ReadBmsChart, ChartWithoutBpmPlaysAt130)
{
    for (const char* chart : {"#RANDOM 2\n#00111:01\n", "#RANDOM 2\n#BPM\n#00111:01\n",
                              "#RANDOM 2\n#IF 2\n#BPM 150\n#ENDIF\n#00111:01\n"}) {
        SCOPED_TRACE(chart);
        const BmsChartReading reading = ReadBmsChart(BmsDocument::FromBytes(chart), {});
        EXPECT_EQ(reading.chart.startTempo, 130.0);
        ASSERT_EQ(reading.log.size(), 2u);
        EXPECT_EQ(reading.log[1], LogLine::warning("The chart has no #BPM; it plays at 130."));
        EXPECT_EQ(reading.chart.notes.size(), 1u);
    }
    // A chosen branch's #BPM is the chart's.
    EXPECT_EQ(ReadBmsChart(BmsDocument::FromBytes("#RANDOM 2\n#IF 1\n#BPM 150\n#ENDIF\n"), {}).chart.startTempo, 150.0);
}

} // namespace
} // namespace tarnwell

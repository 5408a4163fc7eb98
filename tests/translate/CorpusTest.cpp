// Real charts from other authors: they must read into sane results.
#include "translate/ParseBms.h"
#include "core/Error.h"

#include "ChartTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace tarnwell {
namespace {

struct CorpusChart {
    const char* file;
    const char* error;  // the message that stops the reading, or nullptr
    bool hasNotes;
    bool hasLongNotes;
    bool hasTempoChanges;
    bool hasWarnings;
};

const CorpusChart Charts[] = {
    {"J219_7key.bms", nullptr, true, false, false, true},
    {"lilith_mx.bms", nullptr, true, true, true, true},
    {"nc_mx.bme", nullptr, true, true, true, true},
    {"dive_withblank.bme", nullptr, true, false, false, false},
    {"bpm_changes.bms", nullptr, false, false, false, false},
    // Scroll and speed channels are written with letters.
    {"combined_changes.bms", "'SP' is not a valid integer value", false, false, false, false},
    {"scroll_changes.bms", "'SC' is not a valid integer value", false, false, false, false},
    {"speed_changes.bms", "'SP' is not a valid integer value", false, false, false, false},
};

TEST(Corpus, RealChartsReadIntoSaneSummaries)
{
    const auto dir = test::corpusDir() / "bms-rs";
    if (!std::filesystem::is_directory(dir))
        GTEST_SKIP() << "no chart corpus at " << dir;

    for (const auto& chart : Charts) {
        SCOPED_TRACE(chart.file);
        const auto path = (dir / chart.file).string();
        NotePackageStream stream;
        ChartSummary summary;
        VectorLogSink log;
        if (chart.error) {
            try {
                ParseBms(stream, path, summary, KeyMap(), log);
                ADD_FAILURE() << "no error";
            } catch (const Error& e) {
                EXPECT_EQ(std::string(e.what()), chart.error);
            }
            EXPECT_TRUE(stream.empty());
            continue;
        }
        ASSERT_NO_THROW(ParseBms(stream, path, summary, KeyMap(), log));

        // The counts agree with what is in the stream.
        const auto packages = test::decodePackages(stream);
        EXPECT_EQ(summary.packageCount, static_cast<int>(packages.size()));
        int events = 0, notes = 0, longNotes = 0, tempoChanges = 0;
        for (const auto& package : packages) {
            EXPECT_GE(package.channel, 1);
            EXPECT_LE(package.channel, 18);
            EXPECT_LE(package.measure, summary.lastMeasure);
            for (const auto cell : package.cells) {
                if (package.channel == 1) {
                    tempoChanges += std::bit_cast<float>(cell) != 0.0f;
                    continue;
                }
                if ((cell & 0xFFFF) == 0)
                    continue;
                ++events;
                notes += package.channel <= 8;
                longNotes += (cell >> 24) == 2;
            }
        }
        EXPECT_EQ(summary.eventCount, events);
        EXPECT_EQ(summary.noteCount, notes);
        EXPECT_EQ(notes > 0, chart.hasNotes);
        EXPECT_EQ(longNotes > 0, chart.hasLongNotes);
        EXPECT_EQ(tempoChanges > 0, chart.hasTempoChanges);
        EXPECT_GT(summary.bpm, 0.0f);
        EXPECT_GT(summary.lastMeasure, 0);
        EXPECT_GT(summary.durationSeconds, 3);
        ASSERT_FALSE(log.lines.empty());
        EXPECT_EQ(log.lines.back().rfind("  Information: There were ", 0), 0u);
        EXPECT_EQ(log.lines.back().rfind("  Information: There were 0 warnings/errors", 0) != 0, chart.hasWarnings);

        // Reading the bytes from memory gives the same result.
        const auto bytes = test::readText(path);
        NotePackageStream fromMemory;
        ChartSummary memorySummary;
        VectorLogSink memoryLog;
        ParseBmsBytes(fromMemory, bytes, memorySummary, KeyMap(), memoryLog);
        EXPECT_EQ(fromMemory, stream);
        EXPECT_EQ(memoryLog.lines, log.lines);
        EXPECT_EQ(memorySummary.durationSeconds, summary.durationSeconds);
    }
}

} // namespace
} // namespace tarnwell

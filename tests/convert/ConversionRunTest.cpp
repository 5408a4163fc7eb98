// The conversion run: order of work, log lines, summary, defaults, failures.
#include "formats/OjnNotes.h"
#include "convert/ConversionRun.h"
#include "formats/OjnReader.h"
#include "support/TestFiles.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace tarnwell {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using Lines = std::vector<std::string>;

const std::string Information = "  Information: There were 0 warnings/errors.";

std::string chart(int bpm, int measures)
{
    std::string text = "#BPM " + std::to_string(bpm) + "\n";
    for (int m = 1; m <= measures; ++m) {
        char line[32];
        std::snprintf(line, sizeof line, "#%03d11:0101\n", m);
        text += line;
    }
    return text;
}

struct Fixture {
    TempDir dir;
    ConversionJob job;
    VectorLogSink log;

    Fixture()
    {
        job.outputFolder = dir.path().string();
        DefaultValues(job, dir.path().string());
    }
    std::string put(const std::string& name, const std::string& text)
    {
        test::writeText(dir / name, text);
        return (dir / name).string();
    }
    ConversionResult run() { return RunConversion(job, log); }
    Lines summary(const std::string& bpm, const std::string& notes, const std::string& measures,
                  const std::string& duration, const std::string& packages) const
    {
        return {"", "  - Done! Output Information:", "    BPM: " + bpm, "    Notes: " + notes,
                "    Measures: " + measures, "    Duration: " + duration + " seconds",
                "    Total beats data: " + packages, ""};
    }
};

Lines concat(Lines a, const Lines& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ConversionRun, LogLinesOfThreeChartsInOrder)
{
    Fixture f;
    f.job.chartPaths = {f.put("ex.bms", chart(120, 2)), f.put("nx.bms", chart(140, 4)), f.put("hx.bms", chart(150, 8))};
    const ConversionResult result = f.run();
    EXPECT_FALSE(result.stopped || result.ojnFailed || result.ojmFailed);
    const Lines expected = concat(
        {"  - Parsing EX chart: \"" + f.job.chartPaths[0] + "\".", Information, "",
         "  - Parsing NX chart: \"" + f.job.chartPaths[1] + "\".", Information, "",
         "  - Parsing HX chart: \"" + f.job.chartPaths[2] + "\".", Information},
        // 2 measures at 120: 4 s; 4 at 140: 6.857 s; 8 at 150: 12.8 s; each + 3
        f.summary("150", "4/8/16", "2/4/8", "7/10/16", "2/4/8"));
    EXPECT_EQ(f.log.lines, expected);
    EXPECT_EQ(result.ojnPath, f.job.outputFolder + "/o2ma100.ojn");
    EXPECT_EQ(result.ojmPath, f.job.outputFolder + "/o2ma100.ojm");
    EXPECT_TRUE(fs::exists(result.ojnPath) && fs::exists(result.ojmPath));
}

TEST(ConversionRun, MissingChartsAndTwoRunsInARow)
{
    Fixture f;
    f.job.chartPaths = {(f.dir / "none.bms").string(), f.put("nx.bms", chart(120, 1)), ""};
    const Lines firstRun = concat(
        {"  - No input files for EX difficulty.", "  - Parsing NX chart: \"" + f.job.chartPaths[1] + "\".",
         Information, "", "  - No input files for HX difficulty."},
        f.summary("120", "0/2/0", "0/1/0", "0/5/0", "0/1/0"));
    f.run();
    EXPECT_EQ(f.log.lines, firstRun);

    // The second run's lines follow the first's and its files replace the first's.
    f.job.chartPaths = {"", "", ""};
    f.run();
    const Lines secondRun = concat(
        {"  - No input files for EX difficulty.", "  - No input files for NX difficulty.",
         "  - No input files for HX difficulty."},
        f.summary("0", "0/0/0", "0/0/0", "0/0/0", "0/0/0"));
    EXPECT_EQ(f.log.lines, concat(firstRun, secondRun));
    EXPECT_EQ(fs::file_size(f.dir / "o2ma100.ojn"), 300u);
    EXPECT_EQ(fs::file_size(f.dir / "o2ma100.ojm"), 28u);
}

// A mistyped chart path must not replace an earlier song with an empty one:
// when paths are given and none exists, the run stops before writing.
TEST(ConversionRun, GivenChartsOfWhichNoneExistsWriteNothing)
{
    Fixture f;
    f.job.chartPaths = {f.put("ex.bms", chart(120, 2)), "", ""};
    f.run();
    const auto ojn = fs::file_size(f.dir / "o2ma100.ojn");
    const auto ojm = fs::file_size(f.dir / "o2ma100.ojm");
    const std::size_t lines = f.log.lines.size();

    f.job.chartPaths = {"", (f.dir / "mari0.bme").string(), (f.dir / "other.bme").string()};
    const ConversionResult result = f.run();
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.stopMessage, "No chart to convert: \"" + f.job.chartPaths[1] + "\" does not exist.");
    EXPECT_EQ(f.log.lines.size(), lines) << "nothing logged";
    EXPECT_EQ(fs::file_size(f.dir / "o2ma100.ojn"), ojn);
    EXPECT_EQ(fs::file_size(f.dir / "o2ma100.ojm"), ojm);
}

TEST(ConversionRun, TempoOfTheLastChartReadWins)
{
    Fixture f;
    f.job.chartPaths = {f.put("ex.bms", chart(120, 1)), "", f.put("hx.bms", chart(150, 1))};
    f.run();
    EXPECT_EQ(f.log.lines[f.log.lines.size() - 6], "    BPM: 150");
    EXPECT_EQ(ReadOjn(f.dir.path() / "o2ma100.ojn").header.bpm.get(), 150.0f);
}

TEST(ConversionRun, ProgressPerChartAndSample)
{
    Fixture f;
    test::makeOggVorbis(f.dir / "a.ogg", 1, 1000);
    f.job.samples.registerSample(1, (f.dir / "a.ogg").string());
    f.job.samples.registerSample(2, (f.dir / "missing.ogg").string());
    std::vector<std::pair<int, int>> calls;
    RunConversion(f.job, f.log, [&](int done, int total) { calls.emplace_back(done, total); });
    const std::vector<std::pair<int, int>> expected{{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}};
    EXPECT_EQ(calls, expected);
}

struct TempoCase {
    double value;
    const char* text;
    std::string describe() const
    {
        char input[40];
        std::snprintf(input, sizeof input, "%.17g", value);
        return std::string(input) + " as " + text;
    }
};

class TempoText : public testing::TestWithParam<TempoCase> {};

TEST_P(TempoText, FifteenSignificantDigits)
{
    EXPECT_EQ(FormatGeneral15(GetParam().value), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(, TempoText, testing::Values(
    TempoCase{150.0, "150"}, TempoCase{123.45f, "123.449996948242"}, TempoCase{0.0, "0"},
    TempoCase{2.9f, "2.90000009536743"}, TempoCase{0.5, "0.5"}, TempoCase{-60.25, "-60.25"},
    TempoCase{0.00001, "0.00001"}, TempoCase{0.000001, "1E-6"}, TempoCase{1.5e-7, "1.5E-7"},
    TempoCase{123456789012345.0, "123456789012345"}, TempoCase{1e15, "1E15"},
    TempoCase{999999999999999.9, "1E15"}, TempoCase{1.0 / 3.0, "0.333333333333333"}),
    test::CaseName());

TEST(DefaultValues, FillsOnlyEmptyFieldsAndReplacesAMissingOutputFolder)
{
    TempDir dir;
    ConversionJob empty;
    empty.outputFolder = (dir / "does-not-exist").string();
    DefaultValues(empty, "/program/folder");
    EXPECT_EQ(empty.songId, "100");
    EXPECT_EQ(empty.formatVersion, "2.9");
    EXPECT_EQ(empty.version, "0.0");
    EXPECT_EQ(empty.levels, (std::array<std::string, 3>{"0", "0", "0"}));
    EXPECT_EQ(empty.outputFolder, "/program/folder");

    ConversionJob typed;
    typed.songId = "abc"; // left as typed, even when no number: the run reports it
    typed.formatVersion = ".";
    typed.version = "1.5";
    typed.levels = {"3", "", "x"};
    typed.outputFolder = dir.path().string();
    DefaultValues(typed, "/program/folder");
    EXPECT_EQ(typed.songId, "abc");
    EXPECT_EQ(typed.formatVersion, ".");
    EXPECT_EQ(typed.version, "1.5");
    EXPECT_EQ(typed.levels, (std::array<std::string, 3>{"3", "0", "x"}));
    EXPECT_EQ(typed.outputFolder, dir.path().string());

    ConversionJob noFolder;
    DefaultValues(noFolder, "/program/folder");
    EXPECT_EQ(noFolder.outputFolder, "/program/folder");
}

struct StopCase {
    const char* name;
    void (*edit)(ConversionJob&);
    const char* message;
};

class RunStops : public testing::TestWithParam<StopCase> {};

TEST_P(RunStops, BeforeAnyChartIsReadWithTheErrorsMessage)
{
    Fixture f;
    f.job.chartPaths[EX] = f.put("ex.bms", chart(120, 1));
    GetParam().edit(f.job);
    const ConversionResult result = f.run();
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.stopMessage, GetParam().message);
    EXPECT_TRUE(f.log.lines.empty());
    EXPECT_FALSE(fs::exists(f.dir / ("o2ma" + f.job.songId + ".ojn")));
    EXPECT_FALSE(fs::exists(f.dir / ("o2ma" + f.job.songId + ".ojm")));
}

INSTANTIATE_TEST_SUITE_P(, RunStops, testing::Values(
    StopCase{"SongId", [](ConversionJob& j) { j.songId = "0A"; }, "'0A' is not a valid integer value"},
    StopCase{"Format", [](ConversionJob& j) { j.formatVersion = "."; }, "'.' is not a valid floating point value"},
    StopCase{"Version", [](ConversionJob& j) { j.version = "1,5"; }, "'1,5' is not a valid floating point value"},
    StopCase{"Level", [](ConversionJob& j) { j.levels[HX] = "abc"; }, "'abc' is not a valid integer value"},
    StopCase{"LevelOutOfRange", [](ConversionJob& j) { j.levels[NX] = "70000"; },
             "'70000' is not a valid level: it must lie between -32768 and 32767."},
    StopCase{"UnknownEncoding", [](ConversionJob& j) { j.textEncoding = "NO-SUCH-CODE"; },
             "Unknown text encoding \"NO-SUCH-CODE\"."}),
    test::CaseName());

TEST(ConversionRun, ChartErrorStopsTheRunAndWritesNothing)
{
    Fixture f;
    f.job.chartPaths = {f.put("ex.bms", chart(120, 1)), f.put("nx.bms", "#00111:01\n"), f.put("hx.bms", chart(150, 1))};
    const ConversionResult result = f.run();
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.stopMessage, "The chart has no base tempo: a \"#BPM \" line is missing or 0.");
    const Lines expected{"  - Parsing EX chart: \"" + f.job.chartPaths[0] + "\".", Information, "",
                         "  - Parsing NX chart: \"" + f.job.chartPaths[1] + "\"."};
    EXPECT_EQ(f.log.lines, expected);
    EXPECT_EQ(std::distance(fs::directory_iterator(f.dir.path()), fs::directory_iterator()), 3);
}

TEST(ConversionRun, FailedOjnStageKeepsTheEarlierFileAndGoesOn)
{
    Fixture f;
    f.job.chartPaths[HX] = f.put("hx.bms", chart(150, 600)); // a note section of 9600 bytes
    const std::string earlier(5000, 'E');
    f.put("o2ma100.ojn", earlier);
    ConversionResult result;
    {
        const test::FileSizeLimit limit(4096);
        result = f.run();
    }
    EXPECT_FALSE(result.stopped);
    EXPECT_TRUE(result.ojnFailed);
    EXPECT_FALSE(result.ojnError.empty());
    EXPECT_FALSE(result.ojmFailed) << result.ojmError;
    EXPECT_TRUE(test::readText(f.dir / "o2ma100.ojn") == earlier);
    EXPECT_EQ(fs::file_size(f.dir / "o2ma100.ojm"), 28u);
    // The summary follows as usual, and no temporary file is left behind.
    EXPECT_EQ(f.log.lines[f.log.lines.size() - 7], "  - Done! Output Information:");
    for (const auto& entry : fs::directory_iterator(f.dir.path()))
        EXPECT_TRUE(entry.path().extension() != ".tmp") << entry.path();
}

TEST(ConversionRun, UnwritableFolderFailsBothStagesAndStillSummarises)
{
    Fixture f;
    f.job.outputFolder = (f.dir / "file-not-folder").string();
    f.put("file-not-folder", "x");
    const ConversionResult result = f.run();
    EXPECT_FALSE(result.stopped);
    EXPECT_TRUE(result.ojnFailed);
    EXPECT_TRUE(result.ojmFailed);
    EXPECT_EQ(f.log.lines.size(), 3u + 8u);
    EXPECT_EQ(test::readText(f.dir / "file-not-folder"), "x");
    // No packing figures and no chart summaries come back.
    EXPECT_FALSE(result.samples.has_value());
    for (const auto& summary : result.charts)
        EXPECT_FALSE(summary.has_value());
}

// The figures the summary lines show come back as data too.
TEST(ConversionRun, ResultHoldsEachChartsSummaryAndThePackingFigures)
{
    Fixture f;
    f.job.chartPaths = {f.put("ex.bms", chart(120, 2)), "", f.put("hx.bms", "#BPM 150\n#00116:0101\n#00209:01\n")};
    test::makeOggVorbis(f.dir / "a.ogg", 1, 1000);
    test::writeText(f.dir / "b.ogg", "no Ogg Vorbis");
    f.job.samples.registerSample(1, (f.dir / "a.ogg").string());
    f.job.samples.registerSample(2, (f.dir / "b.ogg").string());
    f.job.samples.registerSample(3, (f.dir / "missing.ogg").string());
    const ConversionResult result = f.run();

    ASSERT_TRUE(result.charts[EX].has_value());
    EXPECT_EQ(result.charts[EX]->bpm, 120.0f);
    EXPECT_EQ(result.charts[EX]->noteCount, 4);
    EXPECT_EQ(result.charts[EX]->eventCount, 4);
    EXPECT_EQ(result.charts[EX]->lastMeasure, 2);
    EXPECT_EQ(result.charts[EX]->packageCount, 2);
    EXPECT_EQ(result.charts[EX]->durationSeconds, 7);
    EXPECT_FALSE(result.charts[NX].has_value());
    ASSERT_TRUE(result.charts[HX].has_value());
    EXPECT_EQ(result.charts[HX]->noteCount, 2);
    EXPECT_EQ(result.charts[HX]->lastMeasure, 2);
    const M30PackStats expected{1, 0, 1, 1};
    EXPECT_EQ(result.samples, expected);
    // As the log tells them.
    EXPECT_EQ(f.log.lines[f.log.lines.size() - 6], "    Notes: 4/0/2");
    EXPECT_EQ(f.log.lines[f.log.lines.size() - 2], "    Samples: 1 packed, 0 converted, 1 not found, 1 unsupported");
}

} // namespace
} // namespace tarnwell

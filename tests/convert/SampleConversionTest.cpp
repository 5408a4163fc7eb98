// The summary's "Samples:" line: shown whenever a registered sample was
// converted or left out, with the options on or off.
#include "convert/ConversionRun.h"
#include "support/TestFiles.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tarnwell {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// One row of the table: the files registered as samples, the sample options, and the "Samples:"
// line and "was left out" warnings the run must log.
struct SamplesLineCase {
    const char* name;
    // Names are registered in order, so the first gets slot 1; only tone.ogg, drum.wav and
    // notes.txt exist in the folder, so any other name is missing.
    std::vector<const char*> registered; // file names below the song folder, slots 1, 2, ...
    SampleOptions options;
    const char* line;                    // "" for no line
    Lines warnings;                      // with "@" for the song folder
    friend void PrintTo(const SamplesLineCase& c, std::ostream* out) { *out << c.name; }
};

class SamplesLine : public testing::TestWithParam<SamplesLineCase> {};

TEST_P(SamplesLine, AfterTheBeatsDataWhenAnySampleWasConvertedOrLeftOut)
{
    const SamplesLineCase& c = GetParam();
    test::TempDir dir;
    // Every case shares these files: a decodable Ogg, a WAV, a text file that is no sound, and a
    // chart with a tempo and one object, so the run reaches the beats summary.
    test::makeOggVorbis(dir / "tone.ogg", 1, 400);
    test::makeWav(dir / "drum.wav", 2, 800);
    test::writeText(dir / "notes.txt", "not a sound");
    test::writeText(dir / "ex.bms", "#BPM 120\n#00111:01\n");

    ConversionJob job;
    job.outputFolder = dir.path().string();
    job.chartPaths[0] = (dir / "ex.bms").string();
    DefaultValues(job, dir.path().string());
    for (std::size_t i = 0; i < c.registered.size(); ++i)
        job.samples.registerSample(int(i) + 1, (dir / c.registered[i]).string());
    job.sampleOptions = c.options;

    VectorLogSink log;
    const ConversionResult result = RunConversion(job, log);
    ASSERT_FALSE(result.stopped);
    ASSERT_FALSE(result.ojmFailed);

    Lines warnings;
    for (const std::string& line : log.lines)
        if (line.find("was left out") != std::string::npos)
            warnings.push_back(line);
    Lines expectedWarnings;
    // Each expected warning must hold an '@': without one, find returns npos and replace throws
    // std::out_of_range.
    for (std::string line : c.warnings)
        expectedWarnings.push_back(line.replace(line.find('@'), 1, dir.path().string()));
    EXPECT_EQ(warnings, expectedWarnings);

    const auto beats = std::find_if(log.lines.begin(), log.lines.end(),
                                    [](const std::string& line) { return line.starts_with("    Total beats data: "); });
    ASSERT_NE(beats, log.lines.end());
    // Everything logged after the beats line: the counts line and then a blank line where the case
    // names one, and only the blank line when every sample was packed or none was registered.
    Lines tail(beats + 1, log.lines.end());
    const Lines expectedTail = *c.line ? Lines{c.line, ""} : Lines{""};
    EXPECT_EQ(tail, expectedTail);
}

// In "OptionsOffLeaveOut" tone.ogg is packed, drum.wav is unsupported with the options off and
// gone.ogg is not found, yet no "was left out" warning is expected; in "EveryOutcome" only
// notes.txt, in slot 2, gets one.
INSTANTIATE_TEST_SUITE_P(, SamplesLine, testing::Values(
    SamplesLineCase{"NoSamples", {}, {}, "", {}},
    SamplesLineCase{"AllPacked", {"tone.ogg"}, {}, "", {}},
    SamplesLineCase{"AllPackedOptionsOn", {"tone.ogg"}, {true, 0.5f, true}, "", {}},
    SamplesLineCase{"OptionsOffLeaveOut", {"tone.ogg", "drum.wav", "gone.ogg"}, {},
                    "    Samples: 1 packed, 0 converted, 1 not found, 1 unsupported", {}},
    SamplesLineCase{"Converted", {"drum.wav", "tone.ogg"}, {.convertOtherFormats = true},
                    "    Samples: 1 packed, 1 converted, 0 not found, 0 unsupported", {}},
    SamplesLineCase{"FoundByOtherExtensionOnly", {"TONE.WAV"}, {.findByOtherExtensions = true},
                    "", {}},
    SamplesLineCase{"EveryOutcome", {"gone.wav", "notes.txt", "Drum.mp3", "tone.ogg"},
                    {.convertOtherFormats = true, .findByOtherExtensions = true},
                    "    Samples: 1 packed, 1 converted, 1 not found, 1 unsupported",
                    {"  Warning: Sample 2 \"@/notes.txt\" was left out: it is no sound file that can be decoded."}}),
    test::CaseName());

// An output folder that is a regular file makes the OJM stage fail, and then no counts line may
// appear even though a missing sample is registered.
TEST(SamplesSummaryLine, NotShownWhenTheOjmStageFailed)
{
    test::TempDir dir;
    ConversionJob job;
    DefaultValues(job, dir.path().string());
    test::writeText(dir / "file-not-folder", "x");
    job.outputFolder = (dir / "file-not-folder").string();
    job.samples.registerSample(1, (dir / "gone.ogg").string());
    VectorLogSink log;
    const ConversionResult result = RunConversion(job, log);
    EXPECT_TRUE(result.ojmFailed);
    EXPECT_TRUE(std::none_of(log.lines.begin(), log.lines.end(),
                             [](const std::string& line) { return line.starts_with("    Samples:"); }));
}

} // namespace
} // namespace tarnwell

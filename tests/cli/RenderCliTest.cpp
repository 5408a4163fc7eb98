// tarnwell-cli render: a song into a sound file, and the sound check of a
// converted song against its folder.
#include "CliProcess.h"
#include "render/SoundDecoding.h"
#include "support/CaseName.h"
#include "support/SoundSong.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

namespace tarnwell {
namespace {

namespace fs = std::filesystem;
using test::CliRun;
using test::runCli;
using test::TempDir;

// Difficulty -> score, from the sound check's table.
std::map<std::string, double> scores(const CliRun& run)
{
    std::map<std::string, double> out;
    for (const std::string& line : run.outLines()) {
        std::istringstream in(line);
        std::string name;
        double score = -1;
        if (in >> name >> score && (name == "EX" || name == "NX" || name == "HX"))
            out[name] = score;
    }
    return out;
}

class RenderCli : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new TempDir;
        test::makeSoundSong(*dir / "song");
        test::makeSoundSong(*dir / "broken", {.tempoChange = false, .everySample = false});
        for (const char* name : {"song", "broken"}) {
            fs::create_directories(*dir / (std::string(name) + "-out"));
            const CliRun run = runCli({"song", name, "--output", std::string(name) + "-out"}, dir->path());
            ASSERT_EQ(run.exitCode, 0) << run.err;
        }
    }
    static void TearDownTestSuite() { delete dir; }
    static TempDir* dir;
};
TempDir* RenderCli::dir = nullptr;

TEST_F(RenderCli, TheConvertedSongSoundsLikeItsFolder)
{
    const CliRun run = runCli({"render", "song-out/o2ma100.ojn", "--compare", "song"}, dir->path());
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const auto s = scores(run);
    ASSERT_EQ(s.size(), 3u) << run.out;
    for (const auto& [name, score] : s)
        EXPECT_GE(score, 0.98) << name;
    EXPECT_NE(run.out.find("Every difficulty sounds like its source"), std::string::npos) << run.out;
}

TEST_F(RenderCli, ABrokenOjnScoresClearlyLowerAndExitsWithTwo)
{
    const CliRun run = runCli({"render", "broken-out/o2ma100.ojn", "--compare", "song"}, dir->path());
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    const auto s = scores(run);
    ASSERT_EQ(s.size(), 3u) << run.out;
    for (const auto& [name, score] : s)
        EXPECT_LT(score, 0.8) << name;
    // The samples left out are named, each with its notes.
    EXPECT_NE(run.out.find("is absent in the OJN"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("EX, NX and HX scores below 0.98"), std::string::npos) << run.out;
    // One difficulty alone, against one chart.
    const CliRun one = runCli({"render", "broken-out/o2ma100.ojn", "--compare", "song/1easy.bme", "--difficulty", "ex"},
                              dir->path());
    EXPECT_EQ(one.exitCode, 2) << one.out << one.err;
    EXPECT_EQ(scores(one).size(), 1u) << one.out;
}

TEST_F(RenderCli, TheLibrarysSoundCheckScoresEachConvertedSong)
{
    fs::create_directories(*dir / "lib");
    fs::copy(*dir / "song", *dir / "lib" / "tones", fs::copy_options::recursive);
    const CliRun run = runCli({"library", "lib", "--output", "lib-out", "--jobs", "1", "--sound-check", "--report",
                               "report.csv"},
                              dir->path());
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const auto lines = run.outLines();
    const auto header = std::find_if(lines.begin(), lines.end(),
                                     [](const std::string& l) { return l.find("Title") != std::string::npos; });
    ASSERT_NE(header, lines.end()) << run.out;
    EXPECT_NE(header->find("Warnings   Sound  Result"), std::string::npos) << *header;
    ASSERT_NE(header + 1, lines.end());
    std::istringstream row(*(header + 1));
    std::vector<std::string> cells;
    for (std::string cell; row >> cell;)
        cells.push_back(cell);
    ASSERT_GE(cells.size(), 2u);
    EXPECT_EQ(cells.back(), "converted");
    EXPECT_GE(std::stod(cells[cells.size() - 2]), 0.98) << *(header + 1);
    const std::string csv = test::readText(*dir / "report.csv");
    EXPECT_NE(csv.find(",warnings,sound,result,reason"), std::string::npos) << csv;

    // Without the option, no column and no field.
    const CliRun again = runCli({"library", "lib", "--output", "lib-out2", "--report", "report.json"}, dir->path());
    ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
    EXPECT_EQ(again.out.find("Sound"), std::string::npos) << again.out;
    EXPECT_EQ(test::readText(*dir / "report.json").find("\"sound\""), std::string::npos);
    const CliRun json = runCli({"library", "lib", "--output", "lib-out3", "--sound-check", "--report", "report.json"},
                               dir->path());
    EXPECT_NE(test::readText(*dir / "report.json").find("\"sound\": "), std::string::npos);
}

struct OutputCase {
    const char* name;
    std::vector<std::string> args;
    const char* file;
    double seconds; // the file's length
};

class RenderOutput : public RenderCli, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(RenderOutput, WritesTheFileOfItsNameAsLongAsAsked)
{
    const OutputCase& c = GetParam();
    std::vector<std::string> args{"render"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    fs::remove(*dir / c.file);
    const CliRun run = runCli(args, dir->path());
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Mixed at a fixed gain of -6 dB"), std::string::npos) << run.out;
    const auto sound = DecodeSoundFile(*dir / c.file);
    ASSERT_TRUE(sound) << c.file;
    EXPECT_EQ(sound->channels, 2);
    EXPECT_NEAR(double(sound->frames()) / 44100.0, c.seconds, 0.01);
    int loudest = 0;
    for (const std::int16_t v : sound->pcm)
        loudest = std::max(loudest, std::abs(int(v)));
    EXPECT_GT(loudest, 3000);
}

// The song: measures of 2 s until the tempo change in measure 3, then of
// 4/3 s; the clap (20000 frames at 22050 Hz) at 3/8 of measure 8 ends last.
constexpr double SongSeconds = 3 * 2.0 + 5 * 4.0 / 3 + 0.375 * 4.0 / 3 + 20000.0 / 22050;
INSTANTIATE_TEST_SUITE_P(
    Files, RenderOutput,
    ::testing::Values(
        OutputCase{"Ojn to WAV by default", {"song-out/o2ma100.ojn"}, "o2ma100-HX.wav", SongSeconds},
        OutputCase{"Folder to Ogg Vorbis", {"song", "--difficulty", "NX", "--output", "nx.ogg"}, "nx.ogg",
                   SongSeconds},
        OutputCase{"Chart to FLAC, a part of it",
                   {"song/3hard.bme", "--output", "part.flac", "--start", "2.5", "--length", "1.25"}, "part.flac",
                   1.25}),
    test::CaseName{});

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    const char* message;
};

class RenderUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(RenderUsage, ExitsWith64AndSaysWhy)
{
    TempDir dir;
    std::vector<std::string> args{"render"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const CliRun run = runCli(args, dir.path());
    EXPECT_EQ(run.exitCode, 64);
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Errors, RenderUsage,
    ::testing::Values(UsageCase{"No source", {}, "no SOURCE"},
                      UsageCase{"Unknown difficulty", {"a.ojn", "--difficulty", "MX"}, "is not EX, NX or HX"},
                      UsageCase{"Unknown output format", {"a.ojn", "--output", "a.mp3"}, "no .wav, .ogg or .flac"},
                      UsageCase{"Negative start", {"a.ojn", "--start", "-1"}, "not a number of seconds"},
                      UsageCase{"Compare without an OJN", {"a.bms", "--compare", "x"}, "checks an .ojn file"},
                      UsageCase{"Compare and output", {"a.ojn", "--compare", "x", "--output", "a.wav"},
                                "--compare writes no sound"},
                      UsageCase{"Unknown option", {"a.ojn", "--loud"}, "unknown option"}),
    test::CaseName{});

} // namespace
} // namespace tarnwell

// tarnwell-cli run as a separate process, as scripts and users run it.
#include "formats/OjnNotes.h"
#include "convert/ConversionRun.h"
#include "formats/M30Reader.h"
#include "formats/OjnReader.h"
#include "convert/SampleImport.h"
#include "convert/SampleSource.h"
#include "CliProcess.h"
#include "core/OutputFolderLock.h"
#include "core/Product.h"
#include "chartview/ChartFixture.h"
#include "core/TextEncoding.h"
#include "support/TestFiles.h"
#include "support/CaseName.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <grp.h>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarnwell {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::CliRun;
using test::runCli;
using Lines = std::vector<std::string>;

// Joins a file name onto the test demo folder and returns it as a string, so the same path can go
// on a command line and into the library calls.
std::string demo(const char* name)
{
    return (test::demoDir() / name).string();
}

// Runs the same conversion twice: once through the program into "cli" and once through the library
// into "core". It then compares the stdout lines with the logged lines and the output files byte
// by byte. The separate folders keep each run from seeing the other's files.
TEST(Cli, StdoutCarriesExactlyTheRunsLogLinesAndTheFilesMatchTheRun)
{
    TempDir dir;
    fs::create_directory(dir / "cli");
    fs::create_directory(dir / "core");
    // Each option has a counterpart in the job built below: Techno as genre 3, --scramble as
    // scrambleIndex 1, --hx-level as levels[HX], and --samples-from as ParseBmsSamples on the same
    // chart. If any counterpart disagrees, the output files differ.
    const CliRun run = runCli({"convert", "--id", "1000", "--title", "Demo", "--artist", "Tarnwell", "--genre", "Techno",
                               "--ex", demo("demo_ex.bms"), "--nx", demo("demo_nx.bms"), "--hx", demo("demo_hx.bms"),
                               "--hx-level", "12", "--samples-from", demo("demo_hx.bms"), "--scramble"},
                              dir / "cli");
    // Streaming stderr into the failure message shows why the program failed, not just that it
    // did.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");

    // The job is filled in by hand to mirror the command line. DefaultValues runs after the
    // explicit fields are set, with the same output folder the job names, and RunConversion comes
    // last.
    ConversionJob job;
    job.songId = "1000";
    job.title = "Demo";
    job.artist = "Tarnwell";
    job.genre = 3;
    job.chartPaths = {demo("demo_ex.bms"), demo("demo_nx.bms"), demo("demo_hx.bms")};
    job.levels[HX] = "12";
    job.scrambleIndex = 1;
    job.outputFolder = (dir / "core").string();
    VectorLogSink log;
    // The sample chart is parsed into the same sink as the conversion. Anything it logs therefore
    // comes first, in the order stdout is expected to show it.
    ParseBmsSamples(job.samples, demo("demo_hx.bms"), log);
    DefaultValues(job, job.outputFolder);
    RunConversion(job, log);

    // outLines splits with getline, which drops the final newline. This check alone cannot tell
    // whether stdout ended with one, so the next line checks that separately.
    EXPECT_EQ(run.outLines(), log.lines);
    EXPECT_EQ(run.out.back(), '\n');
    // Both outputs must be byte-identical even with scrambling on. The two runs therefore have to
    // produce deterministic bytes for the same job.
    for (const char* name : {"o2ma1000.ojn", "o2ma1000.ojm"})
        EXPECT_TRUE(test::readFile(dir / "cli" / name) == test::readFile(dir / "core" / name)) << name;
    // runCli deletes its own stdout and stderr capture files after reading them. The list
    // therefore shows only what the program left: the lock file and the two outputs, with no
    // temporary files.
    EXPECT_EQ(test::fileNames(dir / "cli"), (std::vector<std::string>{OutputFolderLockName, "o2ma1000.ojm", "o2ma1000.ojn"}));
}

// One usage or failure scenario: the arguments, the expected exit code, and the stderr text to
// look for.
struct ExitCase {
    const char* name;
    std::vector<std::string> args;
    // 0 for success, 64 for arguments refused as usage errors, 1 or 2 for failures during the
    // work.
    int exitCode;
    std::string stderrHas; // "": stderr stays empty
};

// Parameterised over the ExitCase values listed below; test::CaseName names each instance.
class CliExit : public testing::TestWithParam<ExitCase> {};

// Each case runs in a fresh, empty folder used as the working directory. A succeeding case writes
// its outputs there, and a failing one must leave nothing but the lock.
TEST_P(CliExit, CodeMessageAndNothingWrittenOnFailure)
{
    // Bound by reference to the parameter; no copy of the argument vector is made.
    const ExitCase& c = GetParam();
    TempDir dir;
    const CliRun run = runCli(c.args, dir.path());
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    // An empty stderrHas demands silence on stderr. Otherwise a substring match is enough, so a
    // case need only give the telling part of the message.
    if (c.stderrHas.empty()) {
        EXPECT_EQ(run.err, "");
    } else {
        // The whole stderr goes into the failure message, so a mismatched wording is visible at
        // once.
        EXPECT_NE(run.err.find(c.stderrHas), std::string::npos) << run.err;
    }
    // Every succeeding case here gives no --id, so it writes the pair for ID 100 beside the lock
    // file.
    if (c.exitCode == 0) {
        EXPECT_EQ(test::fileNames(dir.path()),
                  (std::vector<std::string>{OutputFolderLockName, "o2ma100.ojm", "o2ma100.ojn"}));
        // Early return: the failure checks below would reject the outputs a successful run is
        // meant to leave.
        return;
    }
    // A run that got as far as the conversion held the folder: its lock file stays, nothing else.
    std::vector<std::string> written = test::fileNames(dir.path());
    // std::erase removes the lock name only if it is present. Runs refused before touching the
    // folder and runs that took the lock both pass the emptiness check.
    std::erase(written, OutputFolderLockName);
    EXPECT_TRUE(written.empty());
    // For a usage error the program prints nothing to stdout and points the user to --help on
    // stderr.
    if (c.exitCode == 64) {
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("--help"), std::string::npos);
    }
}

// Exit code 64 covers arguments refused outright, such as unknown options, bad numbers, bad maps
// and bad encodings. Code 1 covers inputs that could not be read: a missing picture, a missing
// sample chart or a mistyped chart path. Zero-valued cases show inputs that are accepted, such as
// a hex level or a negative version.
INSTANTIATE_TEST_SUITE_P(, CliExit, testing::Values(
    ExitCase{"Defaults", {"convert"}, 0, ""},
    // Numbers are checked before the run, as the conversion reads them.
    ExitCase{"LevelNoNumber", {"convert", "--ex-level", "hard"}, 64, "tarnwell-cli: --ex-level: 'hard' is not a whole number.\n"},
    ExitCase{"LevelOutOfRange", {"convert", "--nx-level=40000"}, 64, "--nx-level: '40000' is not a level from -32768 to 32767.\n"},
    ExitCase{"IdNoNumber", {"convert", "--id", "1/2"}, 64, "--id: '1/2' is not a whole number.\n"},
    ExitCase{"FormatNoNumber", {"convert", "--format-version", "."}, 64, "--format-version: '.' is not a number.\n"},
    ExitCase{"VersionNoNumber", {"convert", "--version", "1.0b"}, 64, "--version: '1.0b' is not a number.\n"},
    ExitCase{"HexLevelAndSignedVersionAsTheConversionReadsThem", {"convert", "--hx-level", "$10", "--version", "-1.5"}, 0, ""},
    ExitCase{"MissingPicture", {"convert", "--preview", "none.bmp"}, 1, "none.bmp"},
    ExitCase{"UnreadableSampleChart", {"convert", "--samples-from", "none.bms"}, 1, "none.bms"},
    ExitCase{"MistypedChartWritesNothing", {"convert", "--id", "100", "--ex", "songs/mari0.bme"}, 1,
             "No chart to convert: \"songs/mari0.bme\" does not exist.\n"},
    ExitCase{"NoCommand", {}, 64, "command"},
    ExitCase{"UnknownCommand", {"frobnicate"}, 64, "frobnicate"},
    ExitCase{"UnknownOption", {"convert", "--bogus"}, 64, "--bogus"},
    ExitCase{"MissingValue", {"convert", "--id"}, 64, "--id needs a value"},
    ExitCase{"StrayArgument", {"convert", "chart.bms"}, 64, "chart.bms"},
    ExitCase{"MapChannel", {"convert", "--map", "30=2"}, 64, "30"},
    ExitCase{"MapLane", {"convert", "--map", "11=9"}, 64, "lane"},
    ExitCase{"MapForm", {"convert", "--map", "11"}, 64, "CH=LANE"},
    ExitCase{"Preset", {"convert", "--keymap", "Nope"}, 64, "Scratchy"},
    ExitCase{"Genre", {"convert", "--genre", "11"}, 64, "genre"},
    ExitCase{"SampleSlot", {"convert", "--sample", "1000=a.ogg"}, 64, "slot"},
    ExitCase{"Encoding", {"convert", "--text-encoding", "NO-SUCH-CODE"}, 64, "NO-SUCH-CODE"},
    ExitCase{"ChartEncoding", {"convert", "--chart-encoding", "Shift_JIS"}, 64,
             "tarnwell-cli: --chart-encoding: \"Shift_JIS\" is not auto, CP932, CP949 or UTF-8.\n"},
    ExitCase{"ChartEncodingMissing", {"convert", "--chart-encoding"}, 64, "--chart-encoding needs a value"},
    ExitCase{"OutputFolder", {"convert", "--output", "nowhere"}, 64, "nowhere"},
    ExitCase{"InspectNoFile", {"inspect"}, 64, "file"},
    ExitCase{"QualityAboveOne", {"convert", "--convert-samples", "2"}, 64, "quality -0.1 to 1"},
    ExitCase{"QualityBelowRange", {"convert", "--convert-samples", "-0.2"}, 64, "-0.2"},
    ExitCase{"QualityNoNumber", {"convert", "--convert-samples=loud"}, 64, "loud"},
    ExitCase{"QualityEmpty", {"convert", "--convert-samples="}, 64, "quality"},
    // QUALITY is optional: a word after the option is not taken as one.
    ExitCase{"QualityNotTakenFromAWord", {"convert", "--convert-samples", "chart.bms"}, 64, "chart.bms"},
    ExitCase{"SampleOptionsWithoutSamples", {"convert", "--convert-samples", "--find-samples"}, 0, ""},
    ExitCase{"RandomNoNumber", {"convert", "--faithful", "--random", "2,x"}, 64, "--random"},
    ExitCase{"RandomWithoutFaithful", {"convert", "--random", "2"}, 64, "--random goes with --faithful"},
    ExitCase{"RandomZero", {"convert", "--random", "0"}, 64, "2,1,3"},
    ExitCase{"RandomEmptyEntry", {"convert", "--random", "1,,2"}, 64, "1,,2"}),
    test::CaseName());

// A stage that fails does not stop the run. The OJN write hits the file-size cap while the small
// OJM still gets written, and the run ends with code 2 after printing its summary.
TEST(Cli, FailedStageGoesOnAndExitsWithTwo)
{
    TempDir dir;
    std::string chart = "#BPM 150\n";
    // Measures 100 to 699 give 600 lines on key channel 11. At 16 bytes a measure that is 600 × 16
    // = 9600 bytes, well over the 4096-byte cap.
    for (int m = 100; m < 700; ++m)
        chart += "#" + std::to_string(m) + "11:0101\n"; // 16 bytes a measure: the OJN passes 4 KB
    test::writeText(dir / "hx.bms", chart);
    // The 5000 'E' bytes stand for an earlier output. After the failed write the file must still
    // read back as exactly these bytes, untouched.
    const std::string earlier(5000, 'E');
    test::writeText(dir / "o2ma100.ojn", earlier);

    // A fileLimit below RLIM_INFINITY makes runCli set a FileSizeLimit inside the child, so any
    // write past 4096 bytes fails as on a full disk.
    const CliRun run = runCli({"convert", "--hx", "hx.bms"}, dir.path(), 4096);
    EXPECT_EQ(run.exitCode, 2);
    // rfind at position 0 checks that stderr starts with the OJN message. The next check shows the
    // OJM stage reported no failure at all.
    EXPECT_EQ(run.err.rfind("Couldn't open OJN file for output.\n", 0), 0u) << run.err;
    EXPECT_EQ(run.err.find("OJM"), std::string::npos);
    const Lines lines = run.outLines();
    ASSERT_GE(lines.size(), 8u);
    // The summary heading sits seven lines from the end, so the run carried on to its report after
    // the OJN failure. The size check above keeps the index in range.
    EXPECT_EQ(lines[lines.size() - 7], "  - Done! Output Information:");
    EXPECT_TRUE(test::readText(dir / "o2ma100.ojn") == earlier);
    // o2ma100.ojm is present, so the OJM stage completed even though the OJN stage failed.
    EXPECT_EQ(test::fileNames(dir.path()),
              (std::vector<std::string>{OutputFolderLockName, "hx.bms", "o2ma100.ojm", "o2ma100.ojn"}));
}

// A folder the user may not write into: the messages name the output files,
// not the temporary files they are written through. Root writes anywhere, so
// as root the program runs as "nobody" (in the folder, which it may read).
TEST(Cli, ReadOnlyOutputFolderNamesTheOutputFiles)
{
    // Checks the messages of a run whose output folder is not writable: they must name the final
    // outputs.
    TempDir dir;
    const fs::path readOnly = dir / "read-only";
    fs::create_directory(readOnly);
    // Read and execute for everyone, write for no one: the child can enter and list the folder but
    // cannot create anything in it.
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read
                                  | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    // Runs in the child after runCli's own chdir into dir, so "read-only" resolves inside it. As
    // root it drops the supplementary groups, then the group, then the user. After setuid to a
    // non-root user, the other two calls would no longer be allowed.
    const auto inReadOnlyAsUser = [] {
        return chdir("read-only") == 0
            && (geteuid() != 0 || (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0));
    };
    const CliRun run = runCli({"convert"}, dir.path(), RLIM_INFINITY, inReadOnlyAsUser);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    // Both stages fail, each with its own two-line message naming the final path under read-only
    // and the system's error text.
    EXPECT_EQ(run.err, "Couldn't open OJN file for output.\n  Cannot create \"" + (readOnly / "o2ma100.ojn").string()
                           + "\": Permission denied\nCouldn't open OJM file for output.\n  Cannot create \""
                           + (readOnly / "o2ma100.ojm").string() + "\": Permission denied\n");
    // Nothing could be created, so the folder stays empty, lock file included.
    EXPECT_TRUE(test::fileNames(readOnly).empty());
}

// Checks that the song ID is used as text in the file names and as a number in the header.
TEST(Cli, SongIdTextIsKeptForTheFileNames)
{
    TempDir dir;
    // The working directory is the system temp folder, while --output points at dir. The outputs
    // land in dir whatever the current folder is.
    const CliRun run = runCli({"convert", "--id", "007", "--output", dir.path().string()}, fs::temp_directory_path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const OjnFile file = ReadOjn((dir / "o2ma007.ojn").string());
    // The leading zeros of "007" go only into the names; the header holds the number 7.
    EXPECT_EQ(file.header.songId.get(), 7);
    // The fixed-size name field is read as a C string. It names the OJM file with the ID text
    // exactly as typed.
    EXPECT_STREQ(reinterpret_cast<const char*>(file.header.sampleFile.data()), "o2ma007.ojm");
    EXPECT_TRUE(fs::exists(dir / "o2ma007.ojm"));
}

// A key-mapping scenario: the extra options, and the channels the resulting packages are expected
// to carry.
struct KeyCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<int> channels; // of the packages of key channels 11 and 16, in order
};

class CliKeys : public testing::TestWithParam<KeyCase> {};

// The chart has one note on key channel 11 and one on 16, both in measure 1. The package channels
// of the EX section are collected in file order and compared.
TEST_P(CliKeys, KeymapPresetThenMapEntries)
{
    TempDir dir;
    test::writeText(dir / "ex.bms", "#BPM 120\n#00111:01\n#00116:02\n");
    std::vector<std::string> args{"convert", "--ex", "ex.bms"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    // The extra arguments come after --ex, so a case's own option order is kept exactly as listed.
    const CliRun run = runCli(args, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<int> channels;
    const OjnFile file = ReadOjn((dir / "o2ma100.ojn").string());
    for (const OjnPackage& p : file.packages[EX])
        channels.push_back(p.channel);
    EXPECT_EQ(channels, GetParam().channels);
}

// With no --keymap, channel 11 goes to 3 and 16 to 2. Default keeps only one of the two. A --map
// given before --keymap still applies, so map entries act on top of the preset whatever their
// place. Mapping 16 to -1 drops its note and leaves only channel 11's.
INSTANTIATE_TEST_SUITE_P(, CliKeys, testing::Values(
    KeyCase{"StartupIsScratchy", {}, {3, 2}},
    KeyCase{"Default", {"--keymap", "Default"}, {2}},
    KeyCase{"MapAfterPreset", {"--map", "11=8", "--keymap", "Default", "--map", "16=5"}, {8, 5}},
    KeyCase{"MapDrops", {"--map", "16=-1"}, {3}}),
    test::CaseName());

// Checks that sample imports from options and from a chart apply in command-line order and log to
// stdout.
TEST(Cli, SampleImportsRunInCommandLineOrderAndLogToStdout)
{
    TempDir dir;
    // a.ogg and c.ogg are mono and b.ogg is stereo, with different lengths, so each record's data
    // is distinct.
    test::makeOggVorbis(dir / "a.ogg", 1, 500);
    test::makeOggVorbis(dir / "b.ogg", 2, 700);
    test::makeOggVorbis(dir / "c.ogg", 1, 900);
    // The second #WAV line names slot 00, outside the 1-to-999 range. It is skipped with a warning
    // while its neighbours are imported.
    test::writeText(dir / "samples.bms", "#WAV01 a.ogg\n#WAV00 nothing.ogg\n#WAV02 c.ogg\n");
    const CliRun run = runCli({"convert", "--sample", "2=b.ogg", "--samples-from", "samples.bms", "--sample", "3=b.ogg"},
                              dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The warning for the slot-0 line is the first thing on stdout, ahead of the conversion's own
    // lines.
    EXPECT_EQ(run.outLines().front(), "  Warning: #WAV line 2 names no sample slot 1 to 999.");
    const M30File ojm = ReadM30((dir / "o2ma100.ojm").string());
    std::vector<std::pair<std::string, int>> records;
    for (const auto& s : ojm.samples)
        records.emplace_back(s.name, s.reference);
    // Slot 2 keeps the place of its first registration; the chart's line replaced its file.
    const std::vector<std::pair<std::string, int>> expected{{"C", 1}, {"A", 0}, {"b", 2}};
    // Record order follows first registration: slot 2 from the first --sample, then slot 1 from
    // the chart, then slot 3. The chart's names come out upper-case, the option's name as typed.
    EXPECT_EQ(records, expected);
}

// A sample-option scenario: the extra options, the quality drum.wav is expected to be converted
// at, whether kick.ogg is found, and the expected samples summary line.
struct SampleOptionCase {
    const char* name;
    std::vector<std::string> args;
    float quality;         // of the converted drum.wav; < -1 for not converted
    bool kickFound;        // KICK.wav found as kick.ogg
    // The samples summary line, expected second-to-last on stdout.
    const char* samplesLine;
};

class CliSampleOptions : public testing::TestWithParam<SampleOptionCase> {};

// drum.wav is a WAV that is packed only if converted. KICK.wav does not exist, but kick.ogg does,
// and it is used only when finding by other extensions is on.
TEST_P(CliSampleOptions, ConvertAtTheQualityGivenAndFindByOtherExtensions)
{
    const SampleOptionCase& c = GetParam();
    TempDir dir;
    test::makeWav(dir / "drum.wav", 2, 20000);
    test::makeOggVorbis(dir / "kick.ogg", 1, 600);
    // The samples are given as slot-1 drum.wav and slot-2 KICK.wav.
    std::vector<std::string> args{"convert", "--sample", "1=drum.wav", "--sample", "2=KICK.wav"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRun run = runCli(args, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The source WAV keeps its size of 44 + 20000 × 4 = 80044 bytes. Converting reads it and never
    // rewrites it.
    EXPECT_EQ(test::readFile(dir / "drum.wav").size(), 44u + 20000u * 4u);

    const M30File ojm = ReadM30((dir / "o2ma100.ojm").string());
    std::vector<int> references;
    for (const auto& s : ojm.samples)
        references.push_back(s.reference);
    std::vector<int> expected;
    // A quality of -2 marks "not converted". Otherwise drum.wav, in slot 1, gives reference 0, and
    // a found kick, in slot 2, gives reference 1.
    if (c.quality >= -1)
        expected.push_back(0);
    if (c.kickFound)
        expected.push_back(1);
    ASSERT_EQ(references, expected);
    if (c.quality >= -1) {
        // Encodings differ only in their serial numbers, so the size tells the quality.
        const auto encoded = ConvertToOggVorbis(dir / "drum.wav", c.quality);
        ASSERT_TRUE(encoded);
        EXPECT_EQ(ojm.samples[0].data.size(), encoded->size());
    }
    const Lines lines = run.outLines();
    ASSERT_GE(lines.size(), 2u);
    // The summary of samples is the second-to-last line of stdout.
    EXPECT_EQ(lines[lines.size() - 2], c.samplesLine);
}

// --convert-samples without a value converts at 0.5. A following value, even a negative one like
// -0.1 or one joined by '=', sets the quality. Without any option, drum.wav counts as unsupported
// and KICK.wav as not found.
INSTANTIATE_TEST_SUITE_P(, CliSampleOptions, testing::Values(
    SampleOptionCase{"Off", {}, -2, false, "    Samples: 0 packed, 0 converted, 1 not found, 1 unsupported"},
    SampleOptionCase{"DefaultQuality", {"--convert-samples"}, 0.5f, false,
                     "    Samples: 0 packed, 1 converted, 1 not found, 0 unsupported"},
    SampleOptionCase{"QualityFollows", {"--convert-samples", "0.1"}, 0.1f, false,
                     "    Samples: 0 packed, 1 converted, 1 not found, 0 unsupported"},
    SampleOptionCase{"NegativeQuality", {"--convert-samples", "-0.1", "--id", "100"}, -0.1f, false,
                     "    Samples: 0 packed, 1 converted, 1 not found, 0 unsupported"},
    SampleOptionCase{"QualityWithEquals", {"--convert-samples=1"}, 1.0f, false,
                     "    Samples: 0 packed, 1 converted, 1 not found, 0 unsupported"},
    SampleOptionCase{"FindOnly", {"--find-samples"}, -2, true,
                     "    Samples: 1 packed, 0 converted, 0 not found, 1 unsupported"},
    SampleOptionCase{"Both", {"--convert-samples", "--find-samples"}, 0.5f, true,
                     "    Samples: 1 packed, 1 converted, 0 not found, 0 unsupported"}),
    test::CaseName());

// Checks that the help text mentions every option.
TEST(Cli, HelpDocumentsEveryOption)
{
    TempDir dir;
    const CliRun run = runCli({"--help"}, dir.path());
    EXPECT_EQ(run.exitCode, 0);
    // Each name is searched with a trailing space, so "--hx" must appear on its own and not just
    // as the start of "--hx-level".
    for (const char* option : {"convert", "inspect", "--id", "--title", "--artist", "--editor", "--genre",
                               "--format-version", "--version", "--ex", "--nx", "--hx", "--ex-level", "--nx-level",
                               "--hx-level", "--output", "--preview", "--loading", "--keymap", "--map",
                               "--text-encoding", "--samples-from", "--sample", "--scramble", "--convert-samples",
                               "--find-samples", "--faithful", "--random", "--json", "--chart-encoding"})
        EXPECT_NE(run.out.find(std::string(option) + " "), std::string::npos) << option;
}

// Checks that --faithful reads a letter channel instead of failing and lets --random pick the
// branch of #RANDOM.
TEST(Cli, FaithfulReadsLetterChannelsAndTakesRandomValues)
{
    TempDir dir;
    // "SC" is a channel of letters, and the only key note sits inside #IF 2 after #RANDOM 2.
    test::writeText(dir / "chart.bms", "#BPM 120\n#RANDOM 2\n#001SC:01\n#IF 2\n#00111:01\n#ENDIF\n");
    const CliRun usual = runCli({"convert", "--ex", "chart.bms"}, dir.path());
    EXPECT_EQ(usual.exitCode, 1);
    // The usual reading fails on the letter channel with exit code 1 and a one-line message.
    EXPECT_EQ(usual.err, "'SC' is not a valid integer value\n");

    // --faithful reads the letter channel as an unknown channel and goes on, and --random 2 makes
    // #RANDOM take 2.
    const CliRun faithful = runCli({"convert", "--ex", "chart.bms", "--faithful", "--random", "2"}, dir.path());
    EXPECT_EQ(faithful.exitCode, 0) << faithful.err;
    const Lines lines = faithful.outLines();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "  - Parsing EX chart: \"chart.bms\".");
    // The log names the line of #RANDOM and the value taken from its range.
    EXPECT_EQ(lines[1], "  Information: #RANDOM at line 2 took 2 of 2.");
    EXPECT_EQ(lines[2], "  ERROR: Unknown channel at line 3.");
    EXPECT_EQ(lines[3], "  Information: There were 1 warnings/errors.");
    // Branch 2 was taken, so its note counts: 1 EX note, none on NX and HX.
    EXPECT_NE(faithful.out.find("    Notes: 1/0/0"), std::string::npos) << faithful.out;
}

// A fixture that writes, in each test's own folder, a song with ID 7, EX and HX charts, a stereo
// tone in slot 4 and scrambling on.
class CliInspect : public testing::Test {
protected:
    void SetUp() override
    {
        test::makeOggVorbis(dir / "tone.ogg", 2, 1000);
        const CliRun run = runCli({"convert", "--id", "7", "--title", "Inspected", "--ex", demo("demo_ex.bms"),
                                   "--hx", demo("demo_hx.bms"), "--sample", "4=tone.ogg", "--scramble"},
                                  dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }
    TempDir dir;
};

// The header fields, the tempo cells and a long note's start and end cells all appear in the text
// listing.
TEST_F(CliInspect, OjnHeaderAndPackagesReadable)
{
    const CliRun run = runCli({"inspect", "o2ma7.ojn"}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (const char* text : {"  songId: 7\n", "  title: \"Inspected\"\n", "  sampleFile: \"o2ma7.ojm\"\n",
                             "  bpm: 130\n", "  extraCode: 29\n", "EX note section at 300: ", "NX note section at ",
                             "  measure 3, channel 1 (tempo), 1 cells: cell 0 tempo 160\n",
                             "  measure 4, channel 1 (tempo), 1 cells: cell 0 tempo 150\n",
                             "cell 0 sample 5 long start; cell 3 sample 5 long end\n"})
        EXPECT_NE(run.out.find(text), std::string::npos) << text;
}

// The JSON form is one object that opens with its type and ends with "]}" and a newline.
TEST_F(CliInspect, OjnAsJson)
{
    const CliRun run = runCli({"inspect", "o2ma7.ojn", "--json"}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.rfind("{\"type\":\"ojn\"", 0), 0u);
    EXPECT_EQ(run.out.substr(run.out.size() - 3), "]}\n");
    for (const char* text : {"\"songId\":7,", "\"title\":\"Inspected\"", "\"noteOffset\":[300,",
                             "{\"cell\":0,\"bpm\":160}", "\"noteType\":2,\"type\":\"long start\"",
                             "{\"name\":\"NX\",\"packages\":[]}"})
        EXPECT_NE(run.out.find(text), std::string::npos) << text;
}

// Checks that the packed sample in the scrambled OJM opens as Ogg Vorbis once descrambled.
TEST_F(CliInspect, OjmRecordsOpenAsOggVorbisAfterDescrambling)
{
    const CliRun text = runCli({"inspect", "o2ma7.ojm"}, dir.path());
    EXPECT_EQ(text.exitCode, 0) << text.err;
    // The --scramble run's OJM reports encryption 16.
    EXPECT_NE(text.out.find("  encryption: 16\n"), std::string::npos);
    // The record's size equals tone.ogg's size, its reference is 3 for slot 4, and its
    // decodedBytes of 4000 equals 2 channels × 1000 frames × 2 bytes.
    EXPECT_NE(text.out.find("Sample 1: name \"tone\", size " + std::to_string(fs::file_size(dir / "tone.ogg"))
                            + ", kind 5, subKind 2, flag 1, reference 3, decodedBytes 4000, Ogg Vorbis: yes (2 channels, 1000 frames)\n"),
              std::string::npos) << text.out;
    // --json may come before the file name; the same fields appear in JSON.
    const CliRun json = runCli({"inspect", "--json", "o2ma7.ojm"}, dir.path());
    EXPECT_NE(json.out.find("\"reference\":3,\"decodedBytes\":4000,\"oggVorbis\":true,\"channels\":2,\"frames\":1000"),
              std::string::npos) << json.out;
}

// A damaged file's sections of millions of cells are listed up to a bound
// and counted past it, in text and JSON; the sections below the bound are
// listed whole.
TEST(Cli, InspectListsAHugeSectionUpToItsBound)
{
    // EX has three packages of 60000 tempo cells each. Two are listed and the third, with its
    // 60000 cells, is only counted.
    TempDir dir;
    std::vector<std::pair<std::size_t, float>> tempos;
    for (std::size_t c = 0; c < 60000; ++c)
        tempos.push_back({c, 100.0f + static_cast<float>(c % 50)});
    std::vector<test::Package> many; // empty packages past the bound of packages
    // There are 100005 packages of measure m modulo 1000, each with no notes. The first 100000 are
    // listed and the last 5 are counted with 0 cells.
    for (int m = 0; m < 100'005; ++m)
        many.push_back(test::notes(m % 1000, 2, 1, {}));
    // HX holds one small package, so it is listed whole, up to the line before "Pictures:".
    test::writeChart(dir / "damaged.ojn", 150.0f,
                     {std::vector<test::Package>(3, test::values(0, 1, 60000, tempos)), many,
                      {test::notes(0, 2, 4, {{1, {3}}})}});
    const CliRun text = runCli({"inspect", "damaged.ojn"}, dir.path());
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("EX note section at 300: 3 packages\n"), std::string::npos);
    EXPECT_NE(text.out.find("  (not listed: the next 1 packages, with 60000 cells in use; a note section lists up to "
                            "100000 packages and 100000 cells)\nNX note section"),
              std::string::npos);
    EXPECT_NE(text.out.find("  (not listed: the next 5 packages, with 0 cells in use; a note section lists up to "
                            "100000 packages and 100000 cells)\nHX note section"),
              std::string::npos);
    EXPECT_NE(text.out.find("HX note section at "), std::string::npos);
    EXPECT_NE(text.out.find("  measure 0, channel 2 (lane 1), 4 cells: cell 1 sample 3 normal\nPictures:"),
              std::string::npos);
    const CliRun json = runCli({"inspect", "--json", "damaged.ojn"}, dir.path());
    ASSERT_EQ(json.exitCode, 0) << json.err;
    // JSON gives the count of unlisted packages and cells as a "notListed" object closing the EX
    // and NX sections.
    EXPECT_NE(json.out.find("]}],\"notListed\":{\"packages\":1,\"cells\":60000}},{\"name\":\"NX\""), std::string::npos);
    EXPECT_NE(json.out.find("\"notListed\":{\"packages\":5,\"cells\":0}},{\"name\":\"HX\""), std::string::npos);
    // The search starts at the HX section, so any "notListed" found would belong to HX or later.
    // None may appear.
    EXPECT_EQ(json.out.find("\"notListed\"", json.out.find("{\"name\":\"HX\"")), std::string::npos);
}

// Checks that inspect refuses, with exit code 1, files that are not charts or sample files.
TEST(Cli, InspectRejectsWhatIsNoOjnFile)
{
    TempDir dir;
    test::writeText(dir / "notes.ojn", "This is a text file, not a chart.");
    test::writeText(dir / "short.ojm", "M3");
    // Three inputs are tried: a text file named .ojn, a two-byte .ojm and a file that does not
    // exist. Each must fail with exit code 1, nothing on stdout, and its name on stderr.
    for (const char* name : {"notes.ojn", "short.ojm", "missing.ojn"}) {
        const CliRun run = runCli({"inspect", name}, dir.path());
        EXPECT_EQ(run.exitCode, 1) << name;
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(name), std::string::npos) << run.err;
        if (std::string_view(name) == "notes.ojn") {
            EXPECT_NE(run.err.find("is not an OJN file"), std::string::npos) << run.err;
        }
    }
}

// `song FOLDER`: the demo song's folder converted in one step, under the
// next free ID, with the options of convert that make sense overriding it.
TEST(CliSong, ConvertsAFolderUnderTheNextFreeId)
{
    // Checks that `song` converts a folder under the next free ID, with other options overriding.
    TempDir dir;
    // The demo song is copied, so the runs read a private copy and write only under dir.
    fs::copy(test::demoDir(), dir / "demo");
    fs::create_directories(dir / "out");

    const CliRun first = runCli({"song", "demo", "--output", "out"}, dir.path());
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.err, "");
    const Lines lines = first.outLines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("  - EX chart: \"demo_ex.bms\"", 0), 0u) << lines[0];
    // The first lines describe the chosen charts, the key map and the text encoding before parsing
    // begins.
    EXPECT_EQ(lines[3], "  - Key map: \"Scratchy\", which plays 94 of the charts' 94 notes.");
    EXPECT_EQ(lines[4], "  - Text: UTF-8, detected from 3 charts.");
    EXPECT_EQ(lines[5], "  - Parsing EX chart: \"demo/demo_ex.bms\".");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "  - Done! Output Information:"), 1);
    EXPECT_EQ(lines.back(), "  - Wrote o2ma100.ojn and o2ma100.ojm in out.");
    const OjnFile ojn = ReadOjn((dir / "out" / "o2ma100.ojn").string());
    // Index 2 is HX. Without --hx-level, its level comes from the chart.
    EXPECT_EQ(ojn.header.level[2].get(), 9);
    for (int d = 0; d < 3; ++d)
        EXPECT_FALSE(ojn.packages[static_cast<std::size_t>(d)].empty()) << d;
    EXPECT_GT(ReadM30((dir / "out" / "o2ma100.ojm").string()).sampleCount, 0);

    // --title comes before the folder argument. Since 100 is now taken in out, this run writes ID
    // 101.
    const CliRun second = runCli({"song", "--title", "Other", "demo", "--output", "out", "--hx-level", "12"},
                                 dir.path());
    ASSERT_EQ(second.exitCode, 0) << second.err;
    const OjnFile again = ReadOjn((dir / "out" / "o2ma101.ojn").string());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(again.header.title.data())), "Other");
    // The title and HX level of the second run come from its options.
    EXPECT_EQ(again.header.level[2].get(), 12);

    // An explicit --id replaces the next free ID.
    const CliRun chosen = runCli({"song", "demo", "--output", "out", "--id", "7"}, dir.path());
    ASSERT_EQ(chosen.exitCode, 0) << chosen.err;
    EXPECT_EQ(chosen.outLines().back(), "  - Wrote o2ma7.ojn and o2ma7.ojm in out.");
    EXPECT_TRUE(fs::exists(dir / "out" / "o2ma7.ojm"));
}

// Checks the usage errors of `song` and its failure on a folder without charts.
TEST(CliSong, BadArgumentsAndFoldersWithoutCharts)
{
    TempDir dir;
    fs::create_directories(dir / "empty");
    // Each case is a command line, its exit code and the expected start of stderr.
    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* err;
    } cases[] = {
        {{"song"}, 64, "tarnwell-cli: song: the song FOLDER is missing.\n"},
        {{"song", "nowhere"}, 64, "tarnwell-cli: song: \"nowhere\" is not an existing folder.\n"},
        {{"song", "empty", "--samples-from", "x.bms"}, 64,
         "tarnwell-cli: --samples-from is not an option of song: the song folder gives its samples.\n"},
        {{"song", "empty"}, 1, "The folder \"empty\" holds no BMS chart (.bms, .bme or .bml).\n"},
        // Bad numbers are refused before the folder is read; song reads charts
        // as BMS players do, so --random needs no --faithful there.
        {{"song", "empty", "--id", "0"}, 64, "tarnwell-cli: --id: '0' is not a song ID from 1 on.\n"},
        {{"song", "empty", "--hx-level", "hard"}, 64, "tarnwell-cli: --hx-level: 'hard' is not a whole number.\n"},
        {{"song", "empty", "--chart-encoding=EUC-KR"}, 64,
         "tarnwell-cli: --chart-encoding: \"EUC-KR\" is not auto, CP932, CP949 or UTF-8.\n"},
        {{"song", "empty", "--random", "2"}, 1, "The folder \"empty\" holds no BMS chart"},
    };
    // Only the expected prefix of stderr is compared, and the last argument identifies the case in
    // a failure.
    for (const auto& c : cases) {
        const CliRun run = runCli(c.args, dir.path());
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.back();
        EXPECT_EQ(run.err.substr(0, std::string(c.err).size()), c.err) << c.args.back();
    }
    // No case, whether it failed on arguments or on the folder, creates anything in "empty".
    EXPECT_EQ(test::fileNames(dir / "empty"), std::vector<std::string>{});
}

// A song whose charts are in Shift_JIS: its texts as detected from all its
// charts, or as chosen, and the log line that says which.
TEST(CliSong, ChartTextIsDetectedOrChosen)
{
    // Checks that chart text in Shift_JIS is detected from all the charts or read in a chosen
    // encoding.
    TempDir dir;
    fs::copy(test::demoDir(), dir / "song");
    fs::create_directories(dir / "out");
    // The artist is encoded in CP932 and spliced into all three charts, so detection sees the same
    // encoded text in three charts.
    const std::string artist = EncodeText("ななひら", "CP932", 100).bytes; // 8 bytes
    for (const char* name : {"demo_ex.bms", "demo_nx.bms", "demo_hx.bms"}) {
        std::string text = test::readText(dir / "song" / name);
        const std::size_t at = text.find("#ARTIST Tarnwell");
        ASSERT_NE(at, std::string::npos);
        text.replace(at, std::string("#ARTIST Tarnwell").size(), "#ARTIST " + artist);
        test::writeText(dir / "song" / name, text);
    }
    // Reads the artist field of the output with the given ID and decodes it as CP949. The runs
    // write IDs 100, 101, 102 and 103 in order.
    const auto artistOf = [&](int id) {
        const OjnFile ojn = ReadOjn((dir / "out" / ("o2ma" + std::to_string(id) + ".ojn")).string());
        return DecodeTextField(ojn.header.artist, "CP949");
    };
    const CliRun detected = runCli({"song", "song", "--output", "out"}, dir.path());
    ASSERT_EQ(detected.exitCode, 0) << detected.err;
    EXPECT_EQ(detected.outLines().at(4), "  - Text: Shift_JIS, detected from 3 charts.");
    // With detection, the field decodes as CP949 to the original text, so the artist was read from
    // Shift_JIS and written for CP949 readers.
    EXPECT_EQ(artistOf(100), "ななひら");

    for (const char* typed : {"CP949", "cp949"}) {
        const CliRun chosen = runCli({"song", "song", "--output", "out", "--chart-encoding", typed}, dir.path());
        ASSERT_EQ(chosen.exitCode, 0) << chosen.err;
        // The encoding name is matched in any letter case, and CP949 is reported as EUC-KR.
        EXPECT_EQ(chosen.outLines().at(4), "  - Text: EUC-KR, as chosen.");
    }
    // Forced to read the Shift_JIS bytes as CP949, the first chosen run (ID 101) stores what those
    // bytes mean in CP949.
    EXPECT_EQ(artistOf(101), DecodeText(artist, "CP949"));
    const CliRun automatic = runCli({"song", "song", "--output", "out", "--chart-encoding=auto"}, dir.path());
    ASSERT_EQ(automatic.exitCode, 0) << automatic.err;
    // "auto" behaves like giving no encoding and detects from the three charts.
    EXPECT_EQ(automatic.outLines().at(4), "  - Text: Shift_JIS, detected from 3 charts.");
}

// convert reads the #WAV names of --samples-from as written; with
// --chart-encoding, a name written in a code page is read in it, so that a
// chart written in Shift_JIS finds its sample in a folder named in UTF-8.
TEST(Cli, ChartEncodingReadsTheWavNamesOfConvert)
{
    // Checks that --chart-encoding also decodes the #WAV names that convert reads.
    TempDir dir;
    // The sample file itself has a UTF-8 name, while the chart names it in CP932 bytes.
    test::makeOggVorbis(dir / "キック.ogg", 1, 500);
    test::writeText(dir / "chart.bms", "#TITLE " + EncodeText("東方", "CP932", 100).bytes + "\n#WAV01 "
                                           + EncodeText("キック.ogg", "CP932", 100).bytes + "\n#BPM 120\n#00111:01\n");
    const std::vector<std::string> plain{"convert", "--ex", "chart.bms", "--samples-from", "chart.bms"};
    const CliRun asWritten = runCli(plain, dir.path());
    ASSERT_EQ(asWritten.exitCode, 0) << asWritten.err;
    // Read byte for byte, the CP932 name matches no file, so no sample is packed and no Text line
    // is logged.
    EXPECT_EQ(ReadM30((dir / "o2ma100.ojm").string()).sampleCount, 0);
    EXPECT_EQ(asWritten.out.find("Text:"), std::string::npos);
    for (const char* typed : {"auto", "CP932"}) {
        std::vector<std::string> args = plain;
        args.insert(args.end(), {"--chart-encoding", typed});
        const CliRun run = runCli(args, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // With an encoding given, the Text line comes first on stdout, and the decoded name finds
        // the file.
        EXPECT_EQ(run.outLines().front(), std::string(typed) == "auto" ? "  - Text: Shift_JIS, detected from 1 chart."
                                                                         : "  - Text: Shift_JIS, as chosen.");
        EXPECT_EQ(ReadM30((dir / "o2ma100.ojm").string()).sampleCount, 1) << typed;
    }
}

// The song's pictures go through Qt's readers: libpng's "iCCP" warnings do
// not reach stderr, and a picture that does not decode is one line of the log.
TEST(CliSong, PictureReadersSayNothingOnStderr)
{
    // Checks that picture readers print nothing to stderr and that a broken picture is logged
    // once.
    TempDir dir;
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "PNG"));
    // An iCCP chunk with a wrong checksum after the IHDR chunk (8 + 25 bytes):
    // libpng warns and reads the picture.
    const QByteArray iccp("\0\0\0\3iCCPabc\0\0\0\0", 15);
    // The chunk goes in after the first 33 bytes, so it follows the IHDR chunk.
    const QByteArray warned = png.left(33) + iccp + png.mid(33);
    // Dropping the last 20 bytes cuts into the image data, so this copy fails to decode.
    const QByteArray cut = png.left(png.size() - 20);
    fs::create_directory(dir / "song");
    test::writeFile(dir / "song" / "stage.png", {warned.begin(), warned.end()});
    test::writeFile(dir / "song" / "banner.png", {cut.begin(), cut.end()});
    test::writeText(dir / "song" / "chart.bms", "#TITLE Pictures\n#BPM 120\n#STAGEFILE stage.png\n#BANNER banner.png\n#00111:01\n");

    const CliRun run = runCli({"song", "song"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const Lines lines = run.outLines();
    // Exactly one log line mentions a picture or "png": the warning for the banner. The stage
    // picture with the warned chunk adds no line.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                  return line.find("picture") != std::string::npos || line.find("png") != std::string::npos;
              }), 1) << run.out;
    EXPECT_NE(run.out.find("  Warning: The picture \"banner.png\" was left out: it does not decode ("),
              std::string::npos) << run.out;
    // A nonzero loading size in the header shows the stage picture was still taken in despite the
    // warning.
    EXPECT_GT(ReadOjn((dir / "o2ma100.ojn").string()).header.loadingSize.get(), 0);
}

// inspect --png: the chart picture of an OJN file, drawn without a display.
class CliChartPng : public CliInspect {
protected:
    // "Chart picture "OUT": W x H pixels, ..." read back; {0, 0} when absent.
    static std::pair<int, int> pictureSize(const CliRun& run)
    {
        // Finds the first `": ` on stdout and parses "W x H pixels" after it. If the marker is
        // absent or the parse fails, both stay 0.
        int width = 0, height = 0;
        const auto at = run.out.find("\": ");
        if (at != std::string::npos)
            std::sscanf(run.out.c_str() + at, "\": %d x %d pixels", &width, &height);
        return {width, height};
    }
};

#if defined(TARNWELL_CHART_PICTURES)
// Checks that inspect --png draws the chart picture and reports its size and scale.
TEST_F(CliChartPng, DrawsThePictureAndSaysWhatItDrew)
{
    // Without a runtime folder, as in a plain shell: Qt's notice about it does not show.
    const CliRun all = runCli({"inspect", "o2ma7.ojn", "--png", "all.png"}, dir.path(), RLIM_INFINITY,
                              [] { return unsetenv("XDG_RUNTIME_DIR") == 0; });
    ASSERT_EQ(all.exitCode, 0) << all.err;
    EXPECT_EQ(all.err, "");
    EXPECT_EQ(all.out.rfind("Chart picture \"all.png\": ", 0), 0u) << all.out;
    EXPECT_NE(all.out.find(" pixels, 60 pixels per second\n"), std::string::npos) << all.out;
    EXPECT_EQ(all.out.find("Samples not checked"), std::string::npos) << all.out;
    const std::vector<std::uint8_t> png = test::readFile(dir / "all.png");
    ASSERT_GE(png.size(), 8u);
    // The file begins with the 8-byte PNG signature.
    EXPECT_EQ(std::vector<std::uint8_t>(png.begin(), png.begin() + 8),
              (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
    // Qt reads it back at the size told, opaque.
    const QImage read(QString::fromStdString((dir / "all.png").string()), "PNG");
    // Qt reads back an opaque picture at exactly the size printed on stdout.
    EXPECT_EQ(std::pair(read.width(), read.height()), pictureSize(all));
    EXPECT_EQ(read.format(), QImage::Format_RGB32);

    // One difficulty at half the scale: one column, about half as tall.
    const CliRun hx = runCli({"inspect", "o2ma7.ojn", "--png", "hx.png", "--difficulty", "HX",
                              "--pixels-per-second", "30"}, dir.path());
    ASSERT_EQ(hx.exitCode, 0) << hx.err;
    EXPECT_NE(hx.out.find(" pixels, 30 pixels per second\n"), std::string::npos) << hx.out;
    const auto [allWidth, allHeight] = pictureSize(all);
    const auto [hxWidth, hxHeight] = pictureSize(hx);
    // One column is less than half the width of all three. Halving the pixels per second from 60
    // to 30 puts the height between a third and two thirds of the full picture's.
    EXPECT_LT(hxWidth, allWidth / 2);
    EXPECT_LT(hxHeight, allHeight * 2 / 3);
    EXPECT_GT(hxHeight, allHeight / 3);
    EXPECT_TRUE(fs::exists(dir / "hx.png"));
}

// Checks that a picture that cannot be written is an error.
TEST_F(CliChartPng, AnOutputThatCannotBeWrittenIsAnError)
{
    fs::create_directory(dir / "folder");
    // The outputs tried are a path in a missing folder, an existing folder and /dev/full. Each
    // fails with exit code 1, and stderr names the output as typed.
    for (const std::string output : {"no such folder/x.png", "folder", "/dev/full"}) {
        const CliRun run = runCli({"inspect", "o2ma7.ojn", "--png", output}, dir.path());
        EXPECT_EQ(run.exitCode, 1) << output;
        EXPECT_EQ(run.out, "") << output;
        EXPECT_EQ(run.err, "Couldn't write the picture \"" + output + "\".\n") << output;
    }
    // The missing folder is not created along the way.
    EXPECT_FALSE(fs::exists(dir / "no such folder"));
}

// Checks that a chart without its sample file is still drawn, with a note.
TEST_F(CliChartPng, WithoutTheSampleFileTheSamplesAreNotChecked)
{
    // Without o2ma7.ojm beside the chart, the picture is still drawn and stdout says the samples
    // went unchecked.
    fs::remove(dir / "o2ma7.ojm");
    const CliRun run = runCli({"inspect", "o2ma7.ojn", "--png", "alone.png"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("\nSamples not checked: \"o2ma7.ojm\" is not beside the chart.\n"), std::string::npos)
        << run.out;
    EXPECT_TRUE(fs::exists(dir / "alone.png"));
}
#else
// Checks that a build without chart pictures refuses --png.
TEST_F(CliChartPng, NotAvailableWithoutQt)
{
    const CliRun run = runCli({"inspect", "o2ma7.ojn", "--png", "all.png"}, dir.path());
    // In this build --png fails with exit code 1, and no file is created.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("Chart pictures are not available in this build"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "all.png"));
}
#endif

// Checks that bad picture options are usage errors.
TEST_F(CliChartPng, BadPictureOptionsAreUsageErrors)
{
    // Each pair is the extra inspect options and a telling part of the expected message. A bad
    // difficulty or scale, --difficulty without --png, and --png with --json are all usage errors.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"--png"}, "--png needs a value"},
        {{"--png", "x.png", "--difficulty", "MX"}, "\"MX\" is not EX, NX or HX"},
        {{"--png", "x.png", "--pixels-per-second", "0"}, "--pixels-per-second: \"0\""},
        {{"--png", "x.png", "--pixels-per-second", "fast"}, "\"fast\""},
        {{"--difficulty", "EX"}, "go with --png"},
        {{"--png", "x.png", "--json"}, "do not go together"}};
    for (const auto& [options, message] : cases) {
        std::vector<std::string> args{"inspect", "o2ma7.ojn"};
        args.insert(args.end(), options.begin(), options.end());
        const CliRun run = runCli(args, dir.path());
        EXPECT_EQ(run.exitCode, 64) << message;
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
        // The check for x.png shows each refusal happens before any picture is written.
        EXPECT_FALSE(fs::exists(dir / "x.png"));
    }
}

// Checks that the help text mentions the picture options.
TEST(Cli, HelpDocumentsThePictureOptions)
{
    TempDir dir;
    const CliRun run = runCli({"--help"}, dir.path());
    for (const char* option : {"--png ", "--difficulty ", "--pixels-per-second "})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
}

// Checks that each command prints help and that the program prints its version.
TEST(Cli, EveryCommandTakesHelpAndTheProgramTellsItsVersion)
{
    TempDir dir;
    for (const char* command : {"convert", "song", "library", "inspect"}) {
        const CliRun run = runCli({command, "--help"}, dir.path());
        EXPECT_EQ(run.exitCode, 0) << command << run.err;
        // Each command's help goes to stdout and starts with "Usage:".
        EXPECT_EQ(run.out.rfind("Usage:\n", 0), 0u) << command;
        EXPECT_EQ(run.err, "") << command;
    }
    const CliRun version = runCli({"--version"}, dir.path());
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "Tarnwell RC2 0.2.0\n");
    // runCli removes its capture files, so an empty folder shows that help and --version wrote
    // nothing and took no lock.
    EXPECT_TRUE(test::fileNames(dir.path()).empty());
}

} // namespace
} // namespace tarnwell

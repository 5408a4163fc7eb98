#include "cli/Cli.h"

#include "bms/BmsKeys.h"
#include "bms/CalculationsUnit.h"
#include "convert/ConversionJob.h"
#include "convert/ConversionRun.h"
#include "core/LogSink.h"
#include "core/OutputFolderLock.h"
#include "core/TerminalText.h"
#include "core/TextDetection.h"
#include "core/TextEncoding.h"
#include "convert/ChartFormats.h"
#include "formats/KeyMap.h"
#include "formats/OjnHeader.h"
#include "convert/SampleImport.h"
#include "convert/SongPaths.h"
#include "song/SongFolder.h"
#include "formats/SampleRegistry.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string_view>

namespace tarnwell::cli {

namespace {

namespace fs = std::filesystem;

// Log lines go to stdout as they come, and nothing else does.
class StdoutLogSink final : public LogSink {
public:
    void append(const std::string& text) override
    {
        const std::string line = TerminalText(text, /*keepTabs=*/true);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
    }
};

std::string lowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::optional<int> wholeNumber(const std::string& text)
{
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

int parseGenre(const std::string& text)
{
    if (const auto index = wholeNumber(text); index && *index >= 0 && *index < static_cast<int>(OjnGenres.size()))
        return *index;
    for (std::size_t i = 0; i < OjnGenres.size(); ++i)
        if (lowerAscii(std::string(OjnGenres[i])) == lowerAscii(text))
            return static_cast<int>(i);
    throw UsageError("--genre: \"" + text + "\" is neither a genre name nor an index 0 to 10.");
}

int parsePreset(const std::string& text)
{
    for (std::size_t i = 0; i < KeyMapPresets.size(); ++i)
        if (lowerAscii(std::string(KeyMapPresets[i].name)) == lowerAscii(text))
            return static_cast<int>(i);
    std::string names;
    for (const auto& preset : KeyMapPresets)
        names += (names.empty() ? "" : ", ") + std::string(preset.name);
    throw UsageError("--keymap: \"" + text + "\" is not a preset (" + names + ").");
}

// "A=B" split at the first "=".
std::pair<std::string, std::string> splitPair(const std::string& option, const std::string& text,
                                              const char* form)
{
    const auto eq = text.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == text.size())
        throw UsageError(option + ": \"" + text + "\" is not of the form " + form + ".");
    return {text.substr(0, eq), text.substr(eq + 1)};
}

struct KeyAssignment {
    ChartLane key;
    int lane = -1;
};

KeyAssignment parseMap(const std::string& text)
{
    const auto [channelText, laneText] = splitPair("--map", text, "CH=LANE");
    const auto channel = wholeNumber(channelText);
    const auto lane = wholeNumber(laneText);
    // Only key channels name a key here, not the long-note ones.
    const auto key = channel ? BmsKeyLane(*channel) : std::nullopt;
    if (!key || BmsKeyChannel(*key) != *channel)
        throw UsageError("--map: \"" + channelText + "\" is not a key channel 11 to 19 or 21 to 29.");
    if (!lane || !(*lane == -1 || (*lane >= 2 && *lane <= 8)))
        throw UsageError("--map: \"" + laneText + "\" is not a lane 2 to 8 or -1.");
    return {*key, *lane};
}

// A number as typed, the whole text (from_chars takes no leading "+").
std::optional<double> realNumber(const std::string& text)
{
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

float parseQuality(const std::string& text)
{
    const auto quality = realNumber(text);
    if (!quality || *quality < -0.1 || *quality > 1.0)
        throw UsageError("--convert-samples: \"" + text + "\" is not a quality -0.1 to 1.");
    return static_cast<float>(*quality);
}

std::vector<int> parseRandomValues(const std::string& text)
{
    const auto values = ParseRandomValues(text);
    if (!values || values->empty())
        throw UsageError("--random: \"" + text + "\" is not a list of whole numbers from 1 on, such as 2,1,3.");
    return *values;
}

enum class Command { Convert, Song };

// The options that hold a number, checked as the conversion reads them, so
// that a bad one is refused before anything runs.
void checkNumberOption(const std::string& option, const std::string& text, Command command)
{
    const auto bad = [&](const char* what) { throw UsageError(option + ": '" + text + "' " + what); };
    if (option == "--format-version" || option == "--version") {
        if (!TryStrToFloat(text))
            bad("is not a number.");
        return;
    }
    const bool level = option.ends_with("-level");
    if (!level && option != "--id")
        return;
    const auto value = TryStrToInt(text);
    if (!value)
        bad("is not a whole number.");
    if (level && (*value < std::numeric_limits<std::int16_t>::min() || *value > std::numeric_limits<std::int16_t>::max()))
        bad("is not a level from -32768 to 32767.");
    // A song's ID names its files: o2ma-5.ojn is no song.
    if (option == "--id" && command == Command::Song && *value < 1)
        bad("is not a song ID from 1 on.");
}

// One sample import, run in command-line order.
struct SampleStep {
    bool batch = false; // --samples-from
    std::string path;
    int slot = 0;       // --sample
};

} // namespace

namespace {

// The files a song got, after its log.
void printWritten(const ConversionResult& result, const std::string& folder)
{
    if (result.stopped || result.cancelled)
        return;
    std::vector<std::string> written;
    if (!result.ojnFailed)
        written.push_back(fs::path(result.ojnPath).filename().string());
    if (!result.ojmFailed)
        written.push_back(fs::path(result.ojmPath).filename().string());
    if (!written.empty())
        std::printf("%s\n", WroteLine(written, folder).c_str());
}

// What `convert` and `song` share: the options, the job built from them, the
// run and its exit code. `song` plans the job from FOLDER first; the options
// given then override what the folder gave.
int runConversionCommand(const std::vector<std::string>& args, Command command)
{
    ConversionJob job;
    std::optional<std::string> output;
    std::string previewPath, loadingPath;
    // Without --keymap the job keeps the key map it starts with, the start-up preset.
    std::optional<int> preset;
    std::vector<KeyAssignment> assignments;
    std::vector<SampleStep> sampleSteps;

    const std::map<std::string, std::function<void(const std::string&)>> valued{
        {"--id", [&](const std::string& v) { job.songId = v; }},
        {"--title", [&](const std::string& v) { job.title = v; }},
        {"--artist", [&](const std::string& v) { job.artist = v; }},
        {"--editor", [&](const std::string& v) { job.editor = v; }},
        {"--genre", [&](const std::string& v) { job.genre = parseGenre(v); }},
        {"--format-version", [&](const std::string& v) { job.formatVersion = v; }},
        {"--version", [&](const std::string& v) { job.version = v; }},
        {"--ex", [&](const std::string& v) { job.chartPaths[0] = v; }},
        {"--nx", [&](const std::string& v) { job.chartPaths[1] = v; }},
        {"--hx", [&](const std::string& v) { job.chartPaths[2] = v; }},
        {"--ex-level", [&](const std::string& v) { job.levels[0] = v; }},
        {"--nx-level", [&](const std::string& v) { job.levels[1] = v; }},
        {"--hx-level", [&](const std::string& v) { job.levels[2] = v; }},
        {"--output", [&](const std::string& v) { output = v; }},
        {"--preview", [&](const std::string& v) { previewPath = v; }},
        {"--loading", [&](const std::string& v) { loadingPath = v; }},
        {"--keymap", [&](const std::string& v) { preset = parsePreset(v); }},
        {"--map", [&](const std::string& v) { assignments.push_back(parseMap(v)); }},
        {"--text-encoding",
         [&](const std::string& v) {
             if (!IsKnownTextEncoding(v))
                 throw UsageError("--text-encoding: \"" + v + "\" is not a known text encoding.");
             job.textEncoding = v;
         }},
        {"--samples-from", [&](const std::string& v) { sampleSteps.push_back({true, v, 0}); }},
        {"--random", [&](const std::string& v) { job.randomValues = parseRandomValues(v); }},
        {"--sample",
         [&](const std::string& v) {
             const auto [slotText, file] = splitPair("--sample", v, "SLOT=FILE");
             const auto slot = wholeNumber(slotText);
             if (!slot || !SampleRegistry::isSlot(*slot))
                 throw UsageError("--sample: \"" + slotText + "\" is not a sample slot 1 to 999.");
             sampleSteps.push_back({false, file, *slot});
         }},
    };

    // Options that the song's folder decides.
    static const std::set<std::string> notForSong{"--samples-from", "--sample", "--convert-samples", "--find-samples"};
    std::optional<std::string> folder;
    bool idGiven = false, randomGiven = false;
    // --chart-encoding: "" for auto; not given, convert reads the charts' #WAV names as written.
    std::optional<std::string> chartEncoding;
    // Valued options are applied once the folder's plan is in the job.
    std::vector<std::function<void()>> apply;

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        if (name == "--help" || name == "-h") {
            std::fputs(HelpText, stdout);
            return ExitOk;
        }
        if (command == Command::Song) {
            if (!name.starts_with("-") && !folder) {
                folder = name;
                continue;
            }
            const std::string bare = name.substr(0, name.find('='));
            if (notForSong.contains(bare))
                throw UsageError(bare + " is not an option of song: the song folder gives its samples.");
        }
        // Read before the song's folder is planned: its texts are decoded in it.
        if (name == "--chart-encoding" || name.starts_with("--chart-encoding=")) {
            std::string typed;
            if (name.size() > std::string_view("--chart-encoding").size())
                typed = name.substr(name.find('=') + 1);
            else if (i + 1 < args.size())
                typed = args[++i];
            else
                throw UsageError("--chart-encoding needs a value.");
            const auto encoding = ChartTextEncodingOf(typed);
            if (!encoding)
                throw UsageError("--chart-encoding: \"" + typed + "\" is not auto, CP932, CP949 or UTF-8.");
            chartEncoding = *encoding;
            continue;
        }
        if (name == "--scramble") {
            job.scrambleIndex = 1;
            continue;
        }
        if (name == "--faithful") {
            job.faithful = true;
            continue;
        }
        if (name == "--find-samples") {
            job.sampleOptions.findByOtherExtensions = true;
            continue;
        }
        // QUALITY is optional: the next argument is taken only when it is a number.
        if (name == "--convert-samples" || name.starts_with("--convert-samples=")) {
            job.sampleOptions.convertOtherFormats = true;
            if (name.size() > std::string_view("--convert-samples").size())
                job.sampleOptions.quality = parseQuality(name.substr(name.find('=') + 1));
            else if (i + 1 < args.size() && realNumber(args[i + 1]))
                job.sampleOptions.quality = parseQuality(args[++i]);
            continue;
        }
        if (const auto eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        const auto option = valued.find(name);
        if (option == valued.end())
            throw UsageError(name.starts_with("-") ? "unknown option \"" + name + "\"."
                                                   : "unexpected argument \"" + name + "\".");
        if (!value) {
            if (i + 1 >= args.size())
                throw UsageError(name + " needs a value.");
            value = args[++i];
        }
        checkNumberOption(name, *value, command);
        idGiven = idGiven || name == "--id";
        randomGiven = randomGiven || name == "--random";
        apply.push_back([&setter = option->second, v = *value] { setter(v); });
    }

    if (command == Command::Song) {
        if (!folder)
            throw UsageError("song: the song FOLDER is missing.");
        std::error_code error;
        if (!fs::is_directory(*folder, error))
            throw UsageError("song: \"" + *folder + "\" is not an existing folder.");
        ApplySongPlan(PlanSongFolder(*folder, chartEncoding.value_or("")), job);
    }
    job.chartEncoding = chartEncoding.value_or("");
    for (const auto& set : apply)
        set();
    // song reads its charts as BMS players do; convert only with --faithful.
    if (randomGiven && !job.faithful)
        throw UsageError("--random goes with --faithful: without it the charts' #RANDOM lines are not followed.");

    std::error_code ec;
    if (output && !fs::is_directory(*output, ec))
        throw UsageError("--output: \"" + *output + "\" is not an existing folder.");
    const std::string currentFolder = fs::current_path().string();
    job.outputFolder = output.value_or(currentFolder);

    if (preset)
        job.keyMap.applyPreset(*preset);
    for (const auto& a : assignments)
        job.keyMap.set(a.key.player, a.key.key, a.lane);

    StdoutLogSink log;
    // Pictures are read whole when chosen; a picture that cannot be read stops here.
    if (!loadingPath.empty())
        job.loadingPicture = LoadPicture(loadingPath);
    if (!previewPath.empty())
        job.previewPicture = LoadPicture(previewPath);
    // With --chart-encoding, the #WAV names of the charts are read in their
    // text encoding, detected from all the charts of the run or as chosen.
    std::map<std::string, std::string> wavNameEncodings;
    if (command == Command::Convert && chartEncoding) {
        std::vector<std::string> charts;
        for (const auto& path : job.chartPaths)
            if (!path.empty())
                charts.push_back(path);
        for (const auto& step : sampleSteps)
            if (step.batch)
                charts.push_back(step.path);
        const ChartFilesText text = DetectChartFilesText(charts, *chartEncoding);
        log.write(LogLine::plain(ChartTextLogLine(text.encodings)));
        wavNameEncodings = text.encodingOf;
    }
    for (const auto& step : sampleSteps) {
        if (step.batch) {
            const auto encoding = wavNameEncodings.find(step.path);
            ParseBmsSamples(job.samples, step.path, log,
                            encoding == wavNameEncodings.end() ? std::string() : encoding->second);
        } else {
            job.samples.registerSample(step.slot, step.path);
        }
    }

    // Held to the end: the free ID found here stays free until this run's files are there.
    const OutputFolderLock folderLock(job.outputFolder, [](const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
    });
    if (command == Command::Song && !idGiven)
        job.songId = std::to_string(NextFreeSongId(job.outputFolder));
    DefaultValues(job, currentFolder);
    const ConversionResult result = RunConversion(job, log);
    if (command == Command::Song)
        printWritten(result, job.outputFolder);
    std::fflush(stdout);
    const ConversionReport report = DescribeResult(result);
    // Each failure, its reason on the next line, indented.
    for (const ConversionFailure& failure : report.failures) {
        std::fprintf(stderr, "%s\n", TerminalText(failure.text).c_str());
        if (!failure.reason.empty())
            std::fprintf(stderr, "  %s\n", TerminalText(failure.reason).c_str());
    }
    switch (report.outcome) {
    case ConversionOutcome::Written: return ExitOk;
    case ConversionOutcome::StageFailed: return ExitStageFailed;
    case ConversionOutcome::Stopped:
    case ConversionOutcome::Cancelled: break;
    }
    return ExitStopped;
}

} // namespace

int RunConvert(const std::vector<std::string>& args)
{
    return runConversionCommand(args, Command::Convert);
}

int RunSong(const std::vector<std::string>& args)
{
    return runConversionCommand(args, Command::Song);
}

} // namespace tarnwell::cli

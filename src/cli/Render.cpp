// render: a song's sound into a file, or an OJN file's sound checked
// against the charts it was converted from.
#include "cli/Cli.h"

#include "core/Error.h"
#include "core/LogSink.h"
#include "core/TerminalText.h"
#include "render/SoundCheck.h"
#include "render/SoundFileWriter.h"
#include "render/SongSound.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>

namespace tarnwell::cli {

namespace {

namespace fs = std::filesystem;

struct RenderRequest {
    std::string source;
    std::optional<int> difficulty;
    std::string output;
    double start = 0.0;
    std::optional<double> length;
    std::string compare;
};

double secondsOption(const std::string& name, const std::string& value)
{
    std::size_t used = 0;
    double seconds = -1;
    try {
        seconds = std::stod(value, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != value.size() || value.empty() || !std::isfinite(seconds) || seconds < 0)
        throw UsageError(name + ": \"" + value + "\" is not a number of seconds from 0 on.");
    return seconds;
}

RenderRequest parse(const std::vector<std::string>& args)
{
    RenderRequest request;
    bool startGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.starts_with("--")) {
            if (arg != "--difficulty" && arg != "--output" && arg != "--start" && arg != "--length" && arg != "--compare")
                throw UsageError("unknown option \"" + arg + "\".");
            if (i + 1 >= args.size())
                throw UsageError(arg + " needs a value.");
            const std::string& value = args[++i];
            if (arg == "--difficulty") {
                const int d = DifficultyIndex(value);
                if (d < 0)
                    throw UsageError("--difficulty: \"" + value + "\" is not EX, NX or HX.");
                request.difficulty = d;
            } else if (arg == "--output") {
                if (!SoundFileKindOf(value))
                    throw UsageError("--output: \"" + value + "\" is no .wav, .ogg or .flac file.");
                request.output = value;
            } else if (arg == "--start") {
                request.start = secondsOption(arg, value);
                startGiven = true;
            } else if (arg == "--length") {
                request.length = secondsOption(arg, value);
            } else {
                request.compare = value;
            }
        } else if (request.source.empty()) {
            request.source = arg;
        } else {
            throw UsageError("render takes one SOURCE; \"" + arg + "\" is one too many.");
        }
    }
    if (request.source.empty())
        throw UsageError("render: no SOURCE (an .ojn file, a chart or a song folder) given.");
    if (!request.compare.empty()) {
        if (!IsOjnPath(request.source))
            throw UsageError("--compare checks an .ojn file: \"" + request.source + "\" is none.");
        if (!request.output.empty() || startGiven || request.length)
            throw UsageError("--compare writes no sound: --output, --start and --length go without it.");
    }
    return request;
}

void printLog(const std::vector<LogLine>& log)
{
    for (const LogLine& line : log)
        std::printf("%s\n", TerminalText(FormatLogLine(line)).c_str());
}

std::string timeText(double seconds)
{
    const auto minutes = static_cast<long long>(seconds / 60.0);
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%05.2f", minutes, seconds - 60.0 * static_cast<double>(minutes));
    return text;
}

std::string absentLine(const char* difficulty, const AbsentSample& a, const char* side)
{
    char first[32];
    std::snprintf(first, sizeof first, "%.3f", a.firstSeconds);
    return std::string("  - ") + difficulty + ": \"" + a.name + "\" is absent " + side + ": " + std::to_string(a.notes)
        + (a.notes == 1 ? " note" : " notes") + ", the first at " + first + " s.";
}

int renderSound(const RenderRequest& request)
{
    const int d = request.difficulty.value_or(HX);
    WantedDifficulties wanted{};
    wanted[static_cast<std::size_t>(d)] = true;
    const SongSound song = LoadSongSound(request.source, wanted);
    const DifficultySound& sound = song.difficulties[static_cast<std::size_t>(d)];
    if (!sound.present)
        throw tarnwell::Error("\"" + request.source + "\" has no chart for " + DifficultyNames[static_cast<std::size_t>(d)] + ".");
    const ChartSoundPlan planned = PlanChartSound(sound.chart, sound.bank);
    SongMixer mixer(planned.plan);
    mixer.decodeAhead(DecodeAheadFrames);
    const double total = static_cast<double>(mixer.totalFrames()) / MixRate;
    std::printf("%s\n", TerminalText("Rendering " + std::string(DifficultyNames[static_cast<std::size_t>(d)]) + " of \""
                                     + sound.chartName + "\": " + std::to_string(planned.notes) + " sounds, "
                                     + timeText(total) + ".")
                            .c_str());
    printLog(song.log);
    for (const AbsentSample& a : planned.absent)
        std::printf("%s\n", TerminalText(absentLine(DifficultyNames[static_cast<std::size_t>(d)], a, "")).c_str());
    std::printf("%s\n", MixGainLine().c_str());

    fs::path output = request.output;
    if (output.empty()) {
        fs::path source = fs::path(request.source);
        const std::string stem = source.has_filename() ? source.stem().string() : source.parent_path().filename().string();
        output = stem + "-" + DifficultyNames[static_cast<std::size_t>(d)] + ".wav";
    }
    const auto startFrame = static_cast<std::int64_t>(std::llround(request.start * MixRate));
    const std::int64_t frames = request.length ? static_cast<std::int64_t>(std::llround(*request.length * MixRate))
                                               : std::max<std::int64_t>(mixer.totalFrames() - startFrame, 0);
    mixer.seek(startFrame);
    WriteSoundFile(mixer, frames, output, *SoundFileKindOf(output));
    std::printf("%s\n", TerminalText("Wrote \"" + output.string() + "\": " + timeText(double(frames) / MixRate)
                                     + " from " + timeText(request.start) + ".")
                            .c_str());
    return ExitOk;
}

int compareSound(const RenderRequest& request)
{
    WantedDifficulties wanted = EveryDifficulty;
    if (request.difficulty)
        wanted = {}, wanted[static_cast<std::size_t>(*request.difficulty)] = true;
    const SongSound ojn = LoadOjnSound(request.source, wanted);
    if (!fs::exists(request.compare))
        throw tarnwell::Error("Cannot open \"" + request.compare + "\".");
    const SongSound source = LoadSongSound(request.compare, wanted);
    const SongSoundCheck check = CheckSongSound(ojn, source);
    std::printf("%s\n", TerminalText("Sound check of \"" + request.source + "\" against \"" + request.compare
                                     + "\" (loudness in 10 ms frames):")
                            .c_str());
    printLog(check.log);
    std::printf("Difficulty  Score   Largest offset  Onsets matched  Absent (OJN)  Absent (source)\n");
    std::vector<std::string> details;
    std::vector<const char*> below;
    for (std::size_t d = 0; d < 3; ++d) {
        const auto& c = check.difficulties[d];
        if (!c)
            continue;
        int absent[2] = {0, 0};
        for (int side = 0; side < 2; ++side)
            for (const AbsentSample& a : c->absent[side]) {
                absent[side] += a.notes;
                details.push_back(absentLine(DifficultyNames[d], a, side == 0 ? "in the OJN" : "in the source"));
            }
        char row[160];
        std::snprintf(row, sizeof row, "%-10s  %.4f  %9.1f ms  %6d of %-5d  %12d  %15d", DifficultyNames[d], c->score,
                      c->largestOffsetMs, c->matchedOnsets, std::max(c->onsets[0], c->onsets[1]), absent[0], absent[1]);
        std::printf("%s\n", row);
        if (!c->passes())
            below.push_back(DifficultyNames[d]);
    }
    for (const std::string& line : details)
        std::printf("%s\n", TerminalText(line).c_str());
    if (!check.lowest()) {
        std::printf("No difficulty has notes on either side.\n");
        return ExitOk;
    }
    if (below.empty()) {
        std::printf("Every difficulty sounds like its source (a score of 0.98 or more).\n");
        return ExitOk;
    }
    std::string names;
    for (std::size_t i = 0; i < below.size(); ++i)
        names += (i == 0 ? "" : i + 1 == below.size() ? " and " : ", ") + std::string(below[i]);
    std::printf("%s scores below 0.98: it does not sound like its source.\n", names.c_str());
    return ExitStageFailed;
}

} // namespace

int RunRender(const std::vector<std::string>& args)
{
    const RenderRequest request = parse(args);
    return request.compare.empty() ? renderSound(request) : compareSound(request);
}

} // namespace tarnwell::cli

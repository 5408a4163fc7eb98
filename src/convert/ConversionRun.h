#pragma once
#include "convert/ConversionJob.h"
#include "convert/PackSamples.h"
#include "core/LogSink.h"
#include "formats/OjnNotes.h"

#include <array>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tarnwell {

inline constexpr const char* OjnStageError = "Couldn't open OJN file for output.";
inline constexpr const char* OjmStageError = "Couldn't open OJM file for output.";
inline constexpr const char* DoneMessage = "Done!";

// Writes the defaults into the empty fields of `job`, in the order txtID,
// txtOJNFormat, txtOJNVersion, levels EX/NX/HX, then the program folder into
// the output folder when that names no existing folder. The window copies the
// values back into its controls so that the user sees them.
void DefaultValues(ConversionJob& job, const std::string& programFolder);

// What the front end shows after a run.
struct ConversionResult {
    // The run stopped before writing (bad number text, unreadable chart...):
    // show stopMessage in an error box; no "Done!".
    bool stopped = false;
    std::string stopMessage;
    // The chart being read when the run stopped, or "" (a stop before or
    // after the charts, whose message names its file when it concerns one).
    std::string stopFile;
    // Stage failures: show OjnStageError / OjmStageError, then "Done!".
    bool ojnFailed = false;
    bool ojmFailed = false;
    // Why a stage failed (the file system's reason), for front ends that
    // can show more than the stage's text.
    std::string ojnError, ojmError;
    std::string ojnPath, ojmPath;
    // What the run found, as the summary lines of the log tell it: each
    // difficulty's chart summary (EX, NX, HX; none for a chart not read) and
    // what became of the samples (none when the OJM stage failed).
    std::array<std::optional<ChartSummary>, 3> charts;
    std::optional<M30PackStats> samples;
    // The run ended early because its stop token asked it to: nothing more
    // is shown or logged. The file being written was abandoned (an earlier
    // file of its name stays); a file finished before the stop stays too.
    bool cancelled = false;
};

// How a run ended, from the most final: cancelled, stopped before writing,
// one or both files not written, both written.
enum class ConversionOutcome { Written, StageFailed, Stopped, Cancelled };

// One failure of a run as every front end tells it.
struct ConversionFailure {
    // The system's own message: the stop message, OjnStageError or OjmStageError.
    std::string text;
    // Why, when the text does not say it (the file system's reason for a
    // failed stage); "" for a stopped run, whose message says it all.
    std::string reason;
    // The file the failure concerns: the chart or picture a stop names is in
    // its message; a failed stage concerns its output file.
    std::string file;
};

// A run's result as the window, the command line and the library tell it.
struct ConversionReport {
    ConversionOutcome outcome = ConversionOutcome::Written;
    // In the order they are shown: the stop, or the OJN then the OJM stage.
    std::vector<ConversionFailure> failures;
    // "Done!" follows the failures (a run that wrote or tried to write both files).
    bool done() const { return outcome == ConversionOutcome::Written || outcome == ConversionOutcome::StageFailed; }
    // The first failure on one line, "<text> <reason>", for a table row;
    // "The run was stopped." for a cancelled run, "" for a written one.
    std::string summary() const;
};

// The one description of a run's result.
ConversionReport DescribeResult(const ConversionResult& result);

// A number in general format with 15 significant digits, "." as decimal
// separator whatever the locale, trailing zeros dropped: 150 -> "150",
// 123.45f -> "123.449996948242"; scientific below 0.00001 or from 15 integer
// digits on ("1E-6", "1E15").
std::string FormatGeneral15(double value);

// Progress of a run: `done` of `total` steps (charts, then registered samples).
using ProgressCallback = std::function<void(int done, int total)>;

// "No chart to convert: \"<path>\" does not exist.": the run's stop when chart
// paths are given and none of them names an existing file.
std::string NoChartToConvertText(const std::string& path);

// One conversion run on an already defaulted job (call DefaultValues first).
// Never throws for what the run handles: failures come back in the result.
// `stop` ends the run before its next chart or sample (see cancelled).
ConversionResult RunConversion(const ConversionJob& job, LogSink& log,
                               const ProgressCallback& progress = {}, std::stop_token stop = {});

} // namespace tarnwell

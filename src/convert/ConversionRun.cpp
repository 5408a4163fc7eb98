#include "convert/ConversionRun.h"

#include "bms/CalculationsUnit.h"
#include "formats/OjnNotes.h"
#include "translate/ParseBms.h"
#include "translate/ReadBmsFaithful.h"
#include "convert/SongCharts.h"
#include "core/Error.h"
#include "core/TextEncoding.h"
#include "core/WholeFile.h"
#include "convert/PackSamples.h"
#include "formats/M30Writer.h"
#include "formats/OjnHeader.h"
#include "formats/OjnWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <system_error>

namespace tarnwell {

namespace fs = std::filesystem;

namespace {


bool isExistingFolder(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

bool isExistingFile(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

std::int16_t levelValue(const std::string& text)
{
    const std::int32_t value = StrToInt(text);
    if (value < std::numeric_limits<std::int16_t>::min() || value > std::numeric_limits<std::int16_t>::max())
        throw Error("'" + text + "' is not a valid level: it must lie between -32768 and 32767.");
    return static_cast<std::int16_t>(value);
}

std::int32_t offsetAfter(std::int32_t offset, std::size_t length)
{
    // Offsets are 32-bit: a body that passes them would make a corrupt file.
    if (length > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() - offset))
        throw Error("The song is too large for an OJN file (more than 2 GB).");
    return offset + static_cast<std::int32_t>(length);
}

void setText(std::span<std::uint8_t> field, const std::string& text, const char* fieldName,
             const std::string& encoding, LogSink& log)
{
    const EncodedText encoded = EncodeText(text, encoding, field.size() - 1);
    SetTextField(field, encoded.bytes);
    if (encoded.replaced)
        log.write(LogLine::warning(std::string("The ") + fieldName + " has characters that " + encoding
                                   + " cannot hold; they were written as \"?\"."));
}

// Step 5: the job's fields of the header; throws for a text that is no number.
OjnHeader makeHeader(const ConversionJob& job, LogSink& log)
{
    OjnHeader header = MakeEmptyOjnHeader();
    const std::int32_t songId = StrToInt(job.songId);
    // The ID text names the output files: it must not lead out of the folder.
    if (job.songId.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
        throw Error("'" + job.songId + "' is not a valid integer value");
    header.songId = songId;
    header.formatVersion = StrToFloat(job.formatVersion);
    if (job.genre < 0 || job.genre >= static_cast<int>(OjnGenres.size()))
        throw Error("The genre " + std::to_string(job.genre) + " is not one of 0 to 10.");
    header.genre = job.genre;
    for (int d = 0; d < 3; ++d)
        header.level[static_cast<std::size_t>(d)] = levelValue(job.levels[static_cast<std::size_t>(d)]);
    header.extraSongId = static_cast<std::int16_t>(songId & 0xFFFF);
    header.previewSize = job.previewPicture.present() ? job.previewPicture.size : 0;
    header.version = StrToFloat(job.version);
    if (!IsKnownTextEncoding(job.textEncoding))
        throw Error("Unknown text encoding \"" + job.textEncoding + "\".");
    setText(header.title, job.title, "title", job.textEncoding, log);
    setText(header.artist, job.artist, "artist", job.textEncoding, log);
    setText(header.editor, job.editor, "editor", job.textEncoding, log);
    SetTextField(header.sampleFile, OjmFileName(job.songId));
    header.loadingSize = job.loadingPicture.present() ? job.loadingPicture.size : 0;
    header.noteOffset[0] = OjnHeaderSize;
    return header;
}

void appendPicture(std::vector<std::uint8_t>& body, const PictureData& picture, const char* what)
{
    if (!picture.present())
        return;
    // The header records the size; the bytes written must be exactly that many.
    if (picture.size < 0 || static_cast<std::size_t>(picture.size) != picture.bytes.size())
        throw Error(std::string("The ") + what + " \"" + picture.path
                    + "\" does not match the size recorded when it was chosen.");
    body.insert(body.end(), picture.bytes.begin(), picture.bytes.end());
}

std::string joined(const std::array<le_int32, 3>& values)
{
    return std::to_string(values[0].get()) + "/" + std::to_string(values[1].get()) + "/"
        + std::to_string(values[2].get());
}

// A song folder's summary always tells what became of its samples.
void logSummary(const OjnHeader& header, const std::optional<M30PackStats>& samples, bool song, LogSink& log)
{
    log.append("");
    log.append("  - Done! Output Information:");
    log.append("    BPM: " + FormatGeneral15(header.bpm.get()));
    log.append("    Notes: " + joined(header.noteCount));
    log.append("    Measures: " + joined(header.lastMeasure));
    log.append("    Duration: " + joined(header.durationSeconds) + " seconds");
    log.append("    Total beats data: " + joined(header.packageCount));
    // Tells at once why a song may be silent.
    if (samples && (song || samples->anyLeftOutOrConverted()))
        log.append("    Samples: " + std::to_string(samples->packed) + " packed, "
                   + std::to_string(samples->converted) + " converted, " + std::to_string(samples->notFound)
                   + " not found, " + std::to_string(samples->unsupported) + " unsupported"
                   + (samples->leftOut > 0 ? ", " + std::to_string(samples->leftOut) + " left out" : ""));
    log.append("");
}

} // namespace

std::string FormatGeneral15(double value)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value > 0 ? "INF" : "-INF";
    if (value == 0.0)
        return "0";

    char buffer[64];
    const auto converted = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
    const std::string text(buffer, converted.ptr);
    // text is "[-]d.ddddddddddddddde[+-]xx"
    const std::size_t e = text.find('e');
    const bool negative = text[0] == '-';
    std::string digits;
    for (std::size_t i = negative ? 1 : 0; i < e; ++i)
        if (text[i] != '.')
            digits += text[i];
    int exponent = 0;
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    std::string out = negative ? "-" : "";
    if (exponent < -5 || exponent >= 15) {
        out += digits[0];
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        out += "E" + std::to_string(exponent);
    } else if (exponent >= 0) {
        const auto integerDigits = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= integerDigits) {
            out += digits + std::string(integerDigits - digits.size(), '0');
        } else {
            out += digits.substr(0, integerDigits) + "." + digits.substr(integerDigits);
        }
    } else {
        out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    return out;
}

std::optional<std::vector<int>> ParseRandomValues(std::string_view text)
{
    const auto trimmed = [](std::string_view part) {
        while (!part.empty() && part.front() == ' ')
            part.remove_prefix(1);
        while (!part.empty() && part.back() == ' ')
            part.remove_suffix(1);
        return part;
    };
    std::vector<int> values;
    if (trimmed(text).empty())
        return values;
    for (;;) {
        const std::size_t comma = text.find(',');
        const std::string_view part = trimmed(text.substr(0, comma));
        int value = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (part.empty() || error != std::errc() || end != part.data() + part.size() || value < 1)
            return std::nullopt;
        values.push_back(value);
        if (comma == std::string_view::npos)
            return values;
        text.remove_prefix(comma + 1);
    }
}

void DefaultValues(ConversionJob& job, const std::string& programFolder)
{
    if (job.songId.empty())
        job.songId = "100";
    if (job.formatVersion.empty())
        job.formatVersion = "2.9";
    if (job.version.empty())
        job.version = "0.0";
    for (auto& level : job.levels)
        if (level.empty())
            level = "0";
    if (!isExistingFolder(job.outputFolder))
        job.outputFolder = programFolder;
}

ConversionReport DescribeResult(const ConversionResult& result)
{
    ConversionReport report;
    if (result.cancelled) {
        report.outcome = ConversionOutcome::Cancelled;
    } else if (result.stopped) {
        report.outcome = ConversionOutcome::Stopped;
        report.failures.push_back({result.stopMessage, {}, result.stopFile});
    } else if (result.ojnFailed || result.ojmFailed) {
        report.outcome = ConversionOutcome::StageFailed;
        if (result.ojnFailed)
            report.failures.push_back({OjnStageError, result.ojnError, result.ojnPath});
        if (result.ojmFailed)
            report.failures.push_back({OjmStageError, result.ojmError, result.ojmPath});
    }
    return report;
}

std::string ConversionReport::summary() const
{
    if (outcome == ConversionOutcome::Cancelled)
        return "The run was stopped.";
    if (failures.empty())
        return {};
    const ConversionFailure& first = failures.front();
    return first.reason.empty() ? first.text : first.text + " " + first.reason;
}

std::string NoChartToConvertText(const std::string& path)
{
    return "No chart to convert: \"" + path + "\" does not exist.";
}

ConversionResult RunConversion(const ConversionJob& job, LogSink& log, const ProgressCallback& progress,
                               std::stop_token stop)
{
    ConversionResult result;
    result.ojnPath = OjnFilePath(job.outputFolder, job.songId);
    result.ojmPath = OjmFilePath(job.outputFolder, job.songId);

    // A song's samples are counted once its table is planned.
    int total = 3 + (job.songFolder.empty() ? job.samples.count() : 0);
    int done = 0;
    auto step = [&] {
        if (progress)
            progress(++done, total);
    };

    OjnHeader header;
    std::vector<std::uint8_t> body;
    // A song folder's conversion reads each chart into its own section first:
    // the song's sample table needs them all before any is written.
    const bool song = !job.songFolder.empty();
    SongCharts songCharts;
    std::optional<SongSampleTable> songTable;
    // The song's files: inside an archive, or its folder on disk.
    const std::shared_ptr<const SongFiles> songFiles =
        !song || job.songFiles ? job.songFiles : std::make_shared<const FolderSongFiles>(job.songFolder);
    // Chart paths were given and none names a file: a mistyped path would
    // replace an earlier song of this ID with an empty one. Nothing is written.
    if (!job.songFiles) {
        const auto given = std::find_if(job.chartPaths.begin(), job.chartPaths.end(),
                                        [](const std::string& path) { return !path.empty(); });
        const bool anyExists = std::any_of(job.chartPaths.begin(), job.chartPaths.end(),
                                           [](const std::string& path) { return isExistingFile(path); });
        if (given != job.chartPaths.end() && !anyExists) {
            result.stopped = true;
            result.stopMessage = NoChartToConvertText(*given);
            return result;
        }
    }
    try {
        for (const auto& line : job.songLog)
            log.write(line);
        header = makeHeader(job, log);
        // A song inside an archive: its charts in one pass over the archive.
        std::map<std::string, std::vector<std::uint8_t>> archiveCharts;
        if (job.songFiles)
            archiveCharts = ReadSongChartFiles(*job.songFiles, job.chartPaths);
        std::int32_t offset = OjnHeaderSize;
        ChartSummary summary;
        for (int d = 0; d < 3; ++d) {
            if (stop.stop_requested()) {
                result.cancelled = true;
                return result;
            }
            const auto i = static_cast<std::size_t>(d);
            const std::string& path = job.chartPaths[i];
            const auto archiveChart = archiveCharts.find(path);
            if (job.songFiles ? archiveChart == archiveCharts.end() : !isExistingFile(path)) {
                log.append(std::string("  - No input files for ") + DifficultyNames[i] + " difficulty.");
            } else {
                log.append(std::string("  - Parsing ") + DifficultyNames[i] + " chart: \""
                           + (job.songFiles ? job.songFolder + "/" : std::string()) + path + "\".");
                summary = ChartSummary{};
                result.stopFile = (job.songFiles ? job.songFolder + "/" : std::string()) + path;
                std::size_t sectionLength = 0;
                if (song) {
                    songCharts.read(d, path, summary, job.keyMap, job.randomValues, log,
                                    job.songFiles ? &archiveChart->second : nullptr);
                    sectionLength = songCharts.sectionSize(d);
                } else {
                    const std::size_t sectionStart = body.size();
                    if (job.faithful)
                        ReadBmsFaithful(body, path, summary, job.keyMap, job.randomValues, log);
                    else
                        ParseBms(body, path, summary, job.keyMap, log);
                    sectionLength = body.size() - sectionStart;
                }
                result.stopFile.clear();
                if (d != HX)
                    log.append("");
                offset = offsetAfter(offset, sectionLength);
                header.bpm = summary.bpm;
                header.eventCount[i] = summary.eventCount;
                header.noteCount[i] = summary.noteCount;
                header.lastMeasure[i] = summary.lastMeasure;
                header.packageCount[i] = summary.packageCount;
                header.durationSeconds[i] = summary.durationSeconds;
                result.charts[i] = summary;
            }
            if (d < HX)
                header.noteOffset[i + 1] = offset;
            else
                header.pictureOffset = offset;
            step();
        }
        if (song) {
            SongFileFinder finder(*songFiles);
            songTable = songCharts.planSamples(finder, job.sampleOptions.findByOtherExtensions, log);
            total += static_cast<int>(songTable->entries.size());
            for (int d = EX; d <= HX; ++d) {
                NotePackageStream& section = songCharts.section(d);
                body.insert(body.end(), section.begin(), section.end());
                section = {};
            }
        }
        offsetAfter(offset, job.loadingPicture.bytes.size() + job.previewPicture.bytes.size());
        appendPicture(body, job.loadingPicture, "loading picture");
        appendPicture(body, job.previewPicture, "preview image");
    } catch (const std::exception& error) {
        result.stopped = true;
        result.stopMessage = error.what();
        return result;
    }

    try {
        WriteOjn(result.ojnPath, header, body);
    } catch (const std::exception& error) {
        result.ojnFailed = true;
        result.ojnError = error.what();
    }
    body = {};

    if (stop.stop_requested()) {
        result.cancelled = true;
        return result;
    }
    std::optional<M30PackStats> sampleStats;
    try {
        if (songTable) {
            sampleStats = WriteSongM30(*songFiles, job.outputFolder, job.songId, job.scrambleIndex,
                                       songTable->entries, step, job.sampleOptions, &log, stop);
            sampleStats->leftOut = songTable->leftOut;
        } else {
            sampleStats = WriteM30(job.outputFolder, job.songId, job.scrambleIndex, job.samples, step,
                                   job.sampleOptions, &log, stop);
        }
    } catch (const PackingStopped&) {
        result.cancelled = true;
        return result;
    } catch (const std::exception& error) {
        result.ojmFailed = true;
        result.ojmError = error.what();
    }

    result.samples = sampleStats;
    logSummary(header, sampleStats, song, log);
    // A failed OJM stage stops short: the bar still ends full.
    if (progress && done != total)
        progress(total, total);
    return result;
}

} // namespace tarnwell

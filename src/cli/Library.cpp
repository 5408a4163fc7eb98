#include "cli/Cli.h"

#include "core/Error.h"
#include "core/TextDetection.h"
#include "library/LibraryManifest.h"
#include "library/LibraryProgress.h"
#include "library/LibraryReport.h"
#include "library/LibraryRun.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string_view>

#include <unistd.h>

namespace tarnwell::cli {

namespace {

std::optional<std::uint64_t> wholeNumber(std::string_view text)
{
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A size in bytes, or with K, M or G (powers of 1024): "2G", "500M".
std::optional<std::uint64_t> byteSize(std::string_view text)
{
    std::uint64_t unit = 1;
    if (!text.empty()) {
        switch (text.back()) {
        case 'K': case 'k': unit = std::uint64_t(1) << 10; break;
        case 'M': case 'm': unit = std::uint64_t(1) << 20; break;
        case 'G': case 'g': unit = std::uint64_t(1) << 30; break;
        default: break;
        }
        if (unit != 1)
            text.remove_suffix(1);
    }
    const auto value = wholeNumber(text);
    if (!value || *value > UINT64_MAX / unit)
        return std::nullopt;
    return *value * unit;
}

} // namespace

int RunLibraryCommand(const std::vector<std::string>& args)
{
    LibraryOptions options;
    std::optional<std::string> output, report;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        if (name == "--help" || name == "-h") {
            std::fputs(HelpText, stdout);
            return ExitOk;
        }
        if (!name.starts_with("-")) {
            options.sources.emplace_back(name);
            continue;
        }
        if (name == "--sound-check") {
            options.soundCheck = true;
            continue;
        }
        std::optional<std::string> value;
        if (const auto eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        static const char* const valued[] = {"--output", "--first-id", "--jobs", "--report", "--max-song-size",
                                             "--max-song-entries", "--chart-encoding"};
        if (std::find(std::begin(valued), std::end(valued), name) == std::end(valued))
            throw UsageError("unknown option \"" + name + "\".");
        if (!value) {
            if (i + 1 >= args.size())
                throw UsageError(name + " needs a value.");
            value = args[++i];
        }
        const auto positive = [&](std::uint64_t most) {
            const auto number = wholeNumber(*value);
            if (!number || *number < 1 || *number > most)
                throw UsageError(name + ": \"" + *value + "\" is not a whole number from 1 to " + std::to_string(most)
                                 + ".");
            return *number;
        };
        if (name == "--output")
            output = *value;
        else if (name == "--first-id")
            options.firstId = static_cast<int>(positive(MaxLibrarySongId));
        else if (name == "--jobs")
            options.jobs = static_cast<unsigned>(positive(256));
        else if (name == "--max-song-entries")
            options.maxSongEntries = static_cast<std::size_t>(positive(100000000));
        else if (name == "--report")
            report = *value;
        else if (name == "--chart-encoding") {
            const auto encoding = ChartTextEncodingOf(*value);
            if (!encoding)
                throw UsageError("--chart-encoding: \"" + *value + "\" is not auto, CP932, CP949 or UTF-8.");
            options.chartEncoding = *encoding;
        }
        else if (name == "--max-song-size") {
            const auto size = byteSize(*value);
            if (!size || *size == 0)
                throw UsageError("--max-song-size: \"" + *value + "\" is not a size in bytes (such as 2G or 500M).");
            options.maxSongBytes = *size;
        }
    }
    if (options.sources.empty())
        throw UsageError("library: no SOURCE (a folder or an archive) given.");
    if (!output)
        throw UsageError("library: --output DIR is missing.");
    if (report) {
        try {
            LibraryReportFormatOf(*report);
        } catch (const std::exception& error) {
            throw UsageError(std::string("--report: ") + error.what());
        }
    }
    options.outputFolder = *output;
    std::error_code error;
    if (std::filesystem::exists(options.outputFolder, error) && !std::filesystem::is_directory(options.outputFolder, error))
        throw Error("The output \"" + *output + "\" is a file, not a folder.");
    options.progress = &std::cerr;
    options.progressOnTerminal = ::isatty(STDERR_FILENO) != 0;

    const LibraryOutcome outcome = RunLibrary(options);
    for (const LibrarySongReport& row : outcome.rows) {
        if (row.result != LibrarySongReport::Result::Converted)
            continue;
        const std::string stem = "o2ma" + std::to_string(row.id);
        std::cout << WroteLine({stem + ".ojn", stem + ".ojm"}, *output) << '\n';
    }
    PrintLibraryTable(std::cout, outcome.rows, options.soundCheck);
    std::cout.flush();
    int exitCode = outcome.failed == 0                                  ? ExitOk
                   : outcome.converted + outcome.unchanged > 0          ? ExitStageFailed
                                                                        : ExitStopped;
    if (outcome.rows.empty())
        exitCode = ExitStopped;
    if (report) {
        try {
            WriteLibraryReport(*report, outcome.rows, options.soundCheck);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
            if (exitCode == ExitOk)
                exitCode = ExitStageFailed;
        }
    }
    return exitCode;
}

} // namespace tarnwell::cli

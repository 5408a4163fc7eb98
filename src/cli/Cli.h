#pragma once
#include <stdexcept>
#include <string>
#include <vector>

namespace tarnwell::cli {

// Exit codes of tarnwell-cli.
inline constexpr int ExitOk = 0;
inline constexpr int ExitStopped = 1;     // the command stopped (or inspect failed)
inline constexpr int ExitStageFailed = 2; // an output file could not be written
inline constexpr int ExitUsage = 64;      // bad arguments

// A bad command line; main prints it with a hint at --help.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

extern const char* const HelpText;

// "  - Wrote o2ma100.ojn and o2ma100.ojm in FOLDER.": the files a song got.
std::string WroteLine(const std::vector<std::string>& fileNames, const std::string& folder);

// inspect's picture options: --png OUT.png [--difficulty EX|NX|HX]
// [--pixels-per-second N].
struct ChartPngRequest {
    std::string output;
    std::string difficulty;
    std::string pixelsPerSecond;
    bool wanted() const { return !output.empty() || !difficulty.empty() || !pixelsPerSecond.empty(); }
};

// Takes args[i] and its value into `request` when it is a picture option
// (advancing i past the value); false for any other argument.
bool TakeChartPngOption(const std::vector<std::string>& args, std::size_t& i, ChartPngRequest& request);
// Draws the chart of the OJN file `path` into a PNG file as `request` says.
int WriteChartPng(const std::string& path, const ChartPngRequest& request, bool json);

int RunConvert(const std::vector<std::string>& args);
int RunSong(const std::vector<std::string>& args);
int RunInspect(const std::vector<std::string>& args);
int RunLibraryCommand(const std::vector<std::string>& args);
int RunRender(const std::vector<std::string>& args);

} // namespace tarnwell::cli

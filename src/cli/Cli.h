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

int RunConvert(const std::vector<std::string>& args);
int RunSong(const std::vector<std::string>& args);
int RunInspect(const std::vector<std::string>& args);

} // namespace tarnwell::cli

#include "convert/SampleImport.h"

#include "bms/CalculationsUnit.h"
#include "bms/ChartLines.h"
#include "core/Error.h"
#include "core/FileHandle.h"
#include "core/PathLookup.h"

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tarnwell {

namespace {

[[noreturn]] void failReading(const std::string& path, int error)
{
    throw Error("Cannot read the chart \"" + path + "\": " + std::strerror(error));
}

class WavLineReader {
public:
    WavLineReader(SampleRegistry& registry, std::string_view folder, LogSink& log)
        : registry_(registry), folder_(folder), log_(log) {}

    // One line as the splitter gives it: upper-cased, without CRs and
    // without trailing blanks.
    void handle(std::string_view line)
    {
        ++lineNumber_;
        if (line.substr(0, 4) != "#WAV")
            return;
        const std::size_t codeLength = std::min<std::size_t>(2, line.size() - 4);
        const int slot = Base36ToInt(line.substr(4, codeLength));
        if (!SampleRegistry::isSlot(slot)) {
            log_.append("  Warning: #WAV line " + std::to_string(lineNumber_)
                        + " names no sample slot 1 to 999.");
            return;
        }
        // The 7th character, normally the blank after the code, is dropped
        // whatever it is.
        std::string fullPath(folder_);
        if (line.size() > 7)
            fullPath.append(line.substr(7));
        registry_.registerSample(slot, fullPath);
    }

private:
    SampleRegistry& registry_;
    std::string_view folder_;
    LogSink& log_;
    long long lineNumber_ = 0;
};

} // namespace

void ParseBmsSamples(SampleRegistry& registry, const std::string& path, LogSink& log)
{
    errno = 0;
    const FileHandle file = OpenFile(path, "rb");
    if (!file)
        failReading(path, errno ? errno : ENOENT);

    WavLineReader reader(registry, FolderPart(path), log);
    ChartLineSplitter lines([&reader](std::string_view line) { reader.handle(line); });
    if (!FeedChartFile(file.get(), lines))
        failReading(path, errno ? errno : EIO);
}

} // namespace tarnwell

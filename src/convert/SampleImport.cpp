#include "convert/SampleImport.h"

#include "bms/CalculationsUnit.h"
#include "bms/ChartLines.h"
#include "bms/WavLine.h"
#include "core/Error.h"
#include "core/FileHandle.h"
#include "core/PathLookup.h"
#include "core/TextEncoding.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

namespace tarnwell {

namespace {

[[noreturn]] void failReading(const std::string& path, int error)
{
    throw Error("Cannot read the chart \"" + path + "\": " + std::strerror(error));
}

class WavLineReader {
public:
    WavLineReader(SampleRegistry& registry, std::string_view folder, LogSink& log, const std::string& encoding)
        : registry_(registry), folder_(folder), log_(log), encoding_(encoding) {}

    // One line as the splitter gives it: the chart's bytes without CRs and
    // without trailing blanks.
    void handle(std::string_view line)
    {
        ++lineNumber_;
        const std::optional<WavLine> wav = ReadWavLine(line);
        if (!wav)
            return;
        if (!SampleRegistry::isSlot(wav->code)) {
            log_.write(LogLine::warning("#WAV line " + std::to_string(lineNumber_) + " names no sample slot 1 to 999.",
                                        lineNumber_, LineNumberPlace::NotShown));
            return;
        }
        std::string fileText = wav->fileText;
        if (!encoding_.empty() && !IsValidUtf8(wav->written))
            fileText = UpperAscii(DecodeText(wav->written, encoding_));
        registry_.registerSample(wav->code, std::string(folder_) + fileText);
    }

private:
    SampleRegistry& registry_;
    std::string_view folder_;
    LogSink& log_;
    const std::string& encoding_;
    long long lineNumber_ = 0;
};

} // namespace

void ParseBmsSamples(SampleRegistry& registry, const std::string& path, LogSink& log,
                     const std::string& fileTextEncoding)
{
    errno = 0;
    const FileHandle file = OpenFile(path, "rb");
    if (!file)
        failReading(path, errno ? errno : ENOENT);

    WavLineReader reader(registry, FolderPart(path), log, fileTextEncoding);
    ChartLineSplitter lines([&reader](std::string_view line) { reader.handle(line); });
    if (!FeedChartFile(file.get(), lines))
        failReading(path, errno ? errno : EIO);
}

} // namespace tarnwell

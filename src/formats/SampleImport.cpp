#include "formats/SampleImport.h"

#include "bms/CalculationsUnit.h"
#include "core/Error.h"
#include "core/PathLookup.h"
#include "core/TextEncoding.h"

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace tarnwell {

namespace {

constexpr char CtrlZ = 26;

[[noreturn]] void failReading(const std::string& path, int error)
{
    throw Error("Cannot read the chart \"" + path + "\": " + std::strerror(error));
}

// Upper-cases a-z and cuts every trailing character of code 32 or less.
void normalise(std::string& line)
{
    for (char& c : line)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    std::size_t length = line.size();
    while (length > 0 && static_cast<unsigned char>(line[length - 1]) <= 32)
        --length;
    line.resize(length);
}

class WavLineReader {
public:
    WavLineReader(SampleRegistry& registry, std::string_view folder, LogSink& log)
        : registry_(registry), folder_(folder), log_(log) {}

    void handle(std::string& line)
    {
        ++lineNumber_;
        normalise(line);
        if (line.compare(0, 4, "#WAV") != 0)
            return;
        const std::size_t codeLength = std::min<std::size_t>(2, line.size() - 4);
        const int slot = Base36ToInt(std::string_view(line).substr(4, codeLength));
        if (!SampleRegistry::isSlot(slot)) {
            log_.append("  Warning: #WAV line " + std::to_string(lineNumber_)
                        + " names no sample slot 1 to 999.");
            return;
        }
        // The 7th character, normally the blank after the code, is dropped
        // whatever it is.
        std::string fullPath(folder_);
        if (line.size() > 7)
            fullPath.append(line, 7);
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
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                               &std::fclose);
    if (!file)
        failReading(path, errno ? errno : ENOENT);

    WavLineReader reader(registry, FolderPart(path), log);
    std::vector<char> buffer(64 * 1024);
    std::string line;
    bool ended = false;
    bool atFileStart = true;
    while (!ended) {
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
        if (got == 0) {
            if (std::ferror(file.get()))
                failReading(path, errno ? errno : EIO);
            break;
        }
        std::size_t first = 0;
        if (atFileStart) {
            atFileStart = false;
            first = Utf8ByteOrderMarkLength(std::string_view(buffer.data(), got));
        }
        for (std::size_t i = first; i < got; ++i) {
            const char c = buffer[i];
            if (c == CtrlZ) {
                ended = true;
                break;
            }
            // A CR directly before an LF belongs to the line end and any
            // other CR is dropped from the line's text: either way it goes.
            if (c == '\n') {
                reader.handle(line);
                line.clear();
            } else if (c != '\r') {
                line.push_back(c);
            }
        }
    }
    // The last line counts even without a line end; a file ending in a line
    // end has no further, empty line.
    if (!line.empty())
        reader.handle(line);
}

} // namespace tarnwell

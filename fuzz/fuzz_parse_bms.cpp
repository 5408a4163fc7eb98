// Any bytes as a chart: the reader either reads them or stops with its own
// error, never anything else. The stream must hold whole packages.
#include "translate/ParseBms.h"
#include "core/Error.h"
#include "formats/OjnReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const tarnwell::KeyMap keyMap;
    tarnwell::NotePackageStream stream;
    tarnwell::ChartSummary summary;
    tarnwell::VectorLogSink log;
    try {
        tarnwell::ParseBmsBytes(stream, std::string_view(reinterpret_cast<const char*>(data), size), summary,
                                keyMap, log);
    } catch (const tarnwell::Error&) {
        return 0;
    }

    // A package cut off by the stream's end throws here, and the exception ends the run.
    const auto packages = tarnwell::ReadNotePackages(stream);
    if (packages.size() != static_cast<std::size_t>(summary.packageCount) || summary.noteCount > summary.eventCount
        || log.lines.empty())
        std::abort();
    return 0;
}
